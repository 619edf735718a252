// norvel-cli on a card that fails its renames or offers no locks, and two installations onto one card
// at once: what the user, a dealer's script and the support log are told, and what stays on the card.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

class CardFaults : public ::testing::Test {
  public:
    test::ProcessResult Install(const std::vector<std::string>& environment, int navigation = 0) const {
        return test::RunProcess(
            NORVEL_CLI,
            {"install", "--verbose", "--card", card.string(), "--trip", "1", "--vehicle", "2", "--navigation",
             std::to_string(navigation), "--app-folder", test::SmallSampleAppFolder().string()},
            test::Preloading(NORVEL_CARD_FAULTS, environment));
    }

    // The support log's record of the last installation onto this card.
    std::string LastLogRecord() const {
        const std::string log = ReadFile(fs::path(std::getenv("XDG_STATE_HOME")) / "norvel" / "install.log");
        const std::size_t at = log.rfind("card=" + card.string() + " ");
        return at == std::string::npos ? std::string() : log.substr(at);
    }

    // Every file and folder on the card, card-relative, in order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(card)) {
            names.push_back(entry.path().lexically_relative(card).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Names on the card that begin with a dot: temporary copies, or anything a lock would leave.
    std::vector<std::string> HiddenOnCard() const {
        std::vector<std::string> hidden;
        for (const auto& entry : fs::recursive_directory_iterator(card)) {
            if (entry.path().filename().string().front() == '.') {
                hidden.push_back(entry.path().lexically_relative(card).string());
            }
        }
        return hidden;
    }

    test::TempDir dir{"norvel-card-faults"};
    fs::path card = dir.path() / "card";

  protected:
    void SetUp() override { fs::create_directories(card); }
};

// A card that answers the rename of a copy into place with an I/O error: the result names the code,
// and --verbose and the support log give the system's reason; no copy stays on the card.
TEST_F(CardFaults, AFailedRenameGivesItsReasonEverywhere) {
    const test::ProcessResult r = Install({"NORVEL_FAIL_RENAME=5"});

    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("에러코드 : 9\n"), std::string::npos) << r.out;
    const std::string reason = "원인: 카드를 읽거나 쓰는 중에 오류가 났습니다\n";
    EXPECT_NE(r.err.find("단계: 복사\n파일: " + (card / "IBox/TRIP/Trip.exe").string() + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    const std::string record = LastLogRecord();
    EXPECT_NE(record.find("result=error 9\n"), std::string::npos) << record;
    EXPECT_NE(record.find(reason), std::string::npos) << record;
    EXPECT_EQ(HiddenOnCard(), std::vector<std::string>{});
}

// A card that fails the renames when the navigation program goes to its saved name, the first time
// or over an earlier saved copy: the installation ends with that step's code, every file it wrote
// is gone again, and the program is still where the head unit starts it.
TEST_F(CardFaults, AFailedRenameToTheSavedNameKeepsTheProgramWhereItIsStarted) {
    const std::string program =
        ReadFile(test::SmallSampleAppFolder() / "Data/TripRecovery.exe");  // another product's name
    const fs::path host = card / "SpeedNavi_GiNi/Bin/GiNi_CNS.exe";
    const fs::path saved = card / "SpeedNavi_GiNi/Bin/GiNi_CNS_.exe";
    struct Case {
        const char* what;
        bool savedBefore;
        int code;
    };
    for (const Case& c :
         {Case{"first installation", false, 5}, Case{"over an earlier saved copy", true, 27}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(card);
        test::WriteFile(host, program);
        if (c.savedBefore) {
            test::WriteFile(saved, "an earlier saved program");
        }
        const test::ProcessResult r = Install({"NORVEL_FAIL_RENAME=5"}, 514);

        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("에러코드 : " + std::to_string(c.code) + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(ReadFile(host), program);
        EXPECT_EQ(HiddenOnCard(), std::vector<std::string>{});
    }
}

// The window and norvel-cli, or two norvel-cli, onto one card: while the first is in the middle of
// its installation (held at its first flush, its copies written and not yet in place) the second
// is refused with its own code and message and touches nothing; the first then finishes whole, and
// nothing of either stays on the card.
TEST_F(CardFaults, ASecondInstallationOntoTheSameCardIsRefused) {
    const fs::path hold = dir.path() / "hold";
    std::future<test::ProcessResult> first =
        std::async(std::launch::async, [&] { return Install({"NORVEL_HOLD_FILE=" + hold.string()}); });
    for (int i = 0; i < 6000 && !fs::exists(hold); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(hold)) << "the first installation never reached its flush";
    const std::vector<std::string> during = Names();

    const test::ProcessResult second = Install({});

    EXPECT_EQ(second.exitCode, 1) << second.out << second.err;
    EXPECT_EQ(second.out,
              "이 메모리 카드에는 다른 설치가 진행 중입니다.\n그 설치가 끝난 뒤에 다시 설치하세요.\n\n"
              "에러코드 : 36\n");
    EXPECT_NE(LastLogRecord().find("result=error 36\n"), std::string::npos) << LastLogRecord();
    EXPECT_EQ(Names(), during);

    fs::remove(hold);
    const test::ProcessResult r = first.get();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const fs::path data = test::SmallSampleAppFolder() / "Data";
    EXPECT_EQ(ReadFile(card / "IBox/TRIP/Trip.exe"), ReadFile(data / "arm/RUXPlayer.exe"));
    EXPECT_EQ(ReadFile(card / "IBox/TRIP/touch.wav"), ReadFile(data / "touch.wav"));
    EXPECT_EQ(HiddenOnCard(), std::vector<std::string>{});

    // Both ended: the card takes the next installation.
    const test::ProcessResult again = Install({});
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
}

// A card on a share that offers no locks: the installation runs without holding the card, and
// whole; only a card that another installation holds is refused.
TEST_F(CardFaults, ACardWithoutLocksIsInstalledUnheld) {
    const test::ProcessResult r = Install({"NORVEL_FAIL_FLOCK=" + std::to_string(ENOLCK)});

    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(LastLogRecord().find("result=success\n"), std::string::npos) << LastLogRecord();
    const fs::path data = test::SmallSampleAppFolder() / "Data";
    EXPECT_EQ(ReadFile(card / "IBox/TRIP/Trip.exe"), ReadFile(data / "arm/RUXPlayer.exe"));
    EXPECT_EQ(HiddenOnCard(), std::vector<std::string>{});
}

}  // namespace
}  // namespace norvel
