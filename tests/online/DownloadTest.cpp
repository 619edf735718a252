// The fetch against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "HttpTestServer.h"
#include "online/Download.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::HttpTestServer;
using test::ReadFile;
using test::Reply;
using test::TempDir;
using test::WriteFile;

// Counts the direct entries of `folder`, hidden ones included, so that a temporary file left
// beside a download target shows up as one entry too many.
std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(DownloadFile, WritesTheBodyAndSendsOnlyTheFixedRequest) {
    HttpTestServer server;
    std::string big;
    // The values run through 0 to 250 and repeat every 251 bytes, for example i = 36 gives 252 %
    // 251 = 1. The body thus holds NUL bytes and bytes above 127, and a block written twice or out
    // of place would not match, since 251 divides no power-of-two buffer size.
    for (int i = 0; i < 5000; ++i) {
        big.push_back(static_cast<char>(i * 7 % 251));
    }
    server.Serve("/three", "abc");
    server.Serve("/big", big);
    TempDir dir;
    struct Case {
        std::string path;
        std::string body;
    };
    // Both cases write to the same target, so the second fetch has to replace the 3 bytes of the
    // first with 5000.
    for (const Case& c : {Case{"/three", "abc"}, Case{"/big", big}}) {
        SCOPED_TRACE(c.path);
        const fs::path target = dir / "file";
        EXPECT_EQ(DownloadFile(server.Url(c.path), target), static_cast<int>(c.body.size()));
        EXPECT_EQ(ReadFile(target), c.body);
    }
    // Nothing left beside the destination but the destination.
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
    // The two REMOTE_ and two LOCAL_ names are put into the header map by cpp-httplib on the
    // server side; the client does not send them. Any other name means the client has begun to
    // send something more.
    for (const auto& request : server.Requests()) {
        EXPECT_EQ(request.userAgent, "MyWeb");
        for (const auto& name : request.headerNames) {
            EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept" || name == "REMOTE_ADDR" ||
                        name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                << "unexpected header " << name;
        }
    }
}

TEST(DownloadFile, FailedFetchesKeepThePreviousFile) {
    HttpTestServer server;
    // The error replies carry bodies on purpose: saving an error page over the target would give a
    // non-zero count and lose "last run".
    server.Serve("/missing", Reply{404, "<html>not here</html>", {}, false});
    server.Serve("/error", Reply{500, "oops", {}, false});
    server.Serve("/empty", "");
    // 206 is a success status, yet its body is only a part of the file, so it has to count as a
    // failure.
    server.Serve("/partial", Reply{206, "part", {}, false});
    server.Serve("/cut", Reply{200, std::string(4000, 'x'), {}, true});
    server.Serve("/to-file", Reply{302, "", "file:///etc/passwd", false});
    server.Serve("/to-ftp", Reply{302, "", "ftp://127.0.0.1/x", false});
    // Beyond the bad replies, the list holds a refused connection, a reserved host name, and file
    // and ftp addresses, given directly as well as reached by a redirect.
    const std::vector<std::string> urls{
        server.Url("/missing"), server.Url("/error"),
        server.Url("/empty"),   server.Url("/partial"),
        server.Url("/cut"),     server.Url("/to-file"),
        server.Url("/to-ftp"),  "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x",
        "file:///etc/hostname", "http://norvel.invalid/download/UpdateInfo.cfg",
        "ftp://127.0.0.1/x",
    };
    TempDir dir;
    const fs::path target = dir / "1.jpg";
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        // Written anew for each address, so that one failing case cannot spoil the starting state
        // of the next.
        WriteFile(target, "last run");
        EXPECT_EQ(DownloadFile(url, target), 0);
        EXPECT_EQ(ReadFile(target), "last run");
        EXPECT_EQ(EntriesIn(dir.path()), 1u);
    }
}

TEST(DownloadFile, FollowsRedirectsToHttp) {
    HttpTestServer server;
    server.Serve("/moved", Reply{301, "", server.Url("/here"), false});
    server.Serve("/here", "new");
    TempDir dir;
    // The count is that of the final body, "new", and not of the redirect reply.
    EXPECT_EQ(DownloadFile(server.Url("/moved"), dir / "f"), 3);
    EXPECT_EQ(ReadFile(dir / "f"), "new");
}

// A chain of redirects is followed for ten hops and no further: a server cannot keep a fetch going
// round in circles.
TEST(DownloadFile, FollowsTenRedirectsAndNoMore) {
    HttpTestServer server;
    // /hop-N redirects to /hop-(N-1); /hop-0 is the file.
    server.Serve("/hop-0", "end");
    // Eleven links are enough for both cases: /hop-10 reaches the file with its tenth redirect,
    // while /hop-11 would need one more.
    for (int n = 1; n <= 11; ++n) {
        server.Serve("/hop-" + std::to_string(n),
                     Reply{302, "", server.Url("/hop-" + std::to_string(n - 1)), false});
    }
    TempDir dir;
    const fs::path target = dir / "file";
    struct Case {
        int redirects;
        int bytes;
    };
    for (const Case& c : {Case{10, 3}, Case{11, 0}}) {
        SCOPED_TRACE(std::to_string(c.redirects) + " redirects");
        WriteFile(target, "last run");
        EXPECT_EQ(DownloadFile(server.Url("/hop-" + std::to_string(c.redirects)), target), c.bytes);
        // A chain that is too long must leave the old file as it was, just as any other failed
        // fetch does.
        EXPECT_EQ(ReadFile(target), c.bytes > 0 ? "end" : "last run");
        EXPECT_EQ(EntriesIn(dir.path()), 1u);
    }
}

TEST(DownloadFile, EveryFetchIsBoundedInBytesAndTime) {
    HttpTestServer server;
    // At most 1000 bytes and 2 seconds in all. The 60 bytes of /drip, one every 500 ms, would take
    // about 30 seconds.
    const FetchLimits limits{1000, std::chrono::seconds(2)};
    server.Serve("/at-cap", std::string(1000, 'a'));
    server.Serve("/past-cap", std::string(1001, 'b'));
    // 2 bytes a second: never slow enough for the stall time-out, far too slow for the total time.
    server.Serve("/drip", Reply{200, std::string(60, 'c'), {}, false, 500});
    // Puts a redirect before the slow body, so the time limit has to hold for the fetch behind a
    // redirect as well.
    server.Serve("/moved-drip", Reply{302, "", server.Url("/drip"), false});
    TempDir dir;
    const fs::path target = dir / "file";
    EXPECT_EQ(DownloadFile(server.Url("/at-cap"), target, limits), 1000);
    struct Case {
        std::string path;
        FetchLimits limits;
    };
    // The last case asks for the same 1000 bytes that passed above, now with a cap of 999, which
    // shows that the cap given with the call decides.
    for (const Case& c : {Case{"/past-cap", limits}, Case{"/drip", limits}, Case{"/moved-drip", limits},
                          Case{"/at-cap", FetchLimits{999, std::chrono::seconds(2)}}}) {
        SCOPED_TRACE(c.path);
        WriteFile(target, "last run");
        EXPECT_EQ(DownloadFile(server.Url(c.path), target, c.limits), 0);
        EXPECT_EQ(ReadFile(target), "last run");
        EXPECT_EQ(EntriesIn(dir.path()), 1u);
    }
}

TEST(DownloadFile, DestinationThatCannotBeReplacedSendsNoRequest) {
    HttpTestServer server;
    server.Serve("/f", "new");
    TempDir dir;
    const fs::path readOnly = dir / "read-only";
    WriteFile(readOnly, "old");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(dir / "folder");
    // Three kinds of unusable destination: a file without write permission, an existing folder,
    // and a path whose parent folder does not exist.
    for (const fs::path& target : {readOnly, dir / "folder", dir / "no-such-folder" / "f"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(DownloadFile(server.Url("/f"), target), 0);
    }
    EXPECT_EQ(ReadFile(readOnly), "old");
    // A return value of 0 alone could also come from a failed fetch; the empty request list shows
    // that the destination is tested before anything is sent.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(DownloadFile, ReplacesAnExistingFileKeepingItsMode) {
    HttpTestServer server;
    server.Serve("/f", "fresh");
    TempDir dir;
    const fs::path target = dir / "prog";
    // Longer than the new body, so a replacement that overwrote without truncating would leave a
    // tail behind "fresh".
    WriteFile(target, "stale content");
    fs::permissions(target, fs::perms::owner_all);
    EXPECT_EQ(DownloadFile(server.Url("/f"), target), 5);
    EXPECT_EQ(ReadFile(target), "fresh");
    // Owner-only with the execute bit is not what a newly created file normally gets, so the mode
    // must have been carried over from the old file.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace norvel
