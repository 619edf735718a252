// The support log of every installation these tests run goes to a scratch state folder, never to
// the user's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/TestSupport.h"

namespace norvel::test {
namespace {

class ScratchStateHome : public ::testing::Environment {
  public:
    void SetUp() override {
        dir_ = std::make_unique<TempDir>("norvel-state");
        ::setenv("XDG_STATE_HOME", dir_->path().c_str(), 1);
    }
    void TearDown() override { dir_.reset(); }

  private:
    std::unique_ptr<TempDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const kStateHome =
    ::testing::AddGlobalTestEnvironment(new ScratchStateHome);

}  // namespace
}  // namespace norvel::test
