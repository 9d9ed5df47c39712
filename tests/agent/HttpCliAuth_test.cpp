#include <string>

#include <gtest/gtest.h>

#include "agent/HttpCli.h"
#include "agent/HttpException.h"
#include "support/ScriptedServer.h"

using namespace kv::agent;

namespace kv {
namespace {

using test::ScriptedServer;
using After = ScriptedServer::After;

const std::string kAuthorization = "Authorization: Basic cm9vdDpwbHVtdHJlZQ==\r\n";
const std::string kChallenge =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Kestrelview\"\r\n"
    "Content-Length: 6\r\n\r\ndenied";
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\ntree";

std::string ExpectedGet(const ScriptedServer& server, const std::string& path,
                        const std::string& extra = "") {
    return "GET " + path +
           " HTTP/1.0\r\nAccept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
           "User-Agent: Mozilla/4.0 (compatible; Kestrelview Manager)\r\nHost: 127.0.0.1:" +
           std::to_string(server.Port()) + "\r\n" + extra + "\r\n";
}

struct Client {
    THttpCli cli;
    std::string body;

    explicit Client(const std::string& url) {
        cli.SetURL(url);
        cli.SetReplyBody(&body);
    }
};

// Reply that sends the client elsewhere; the body tells replies apart.
std::string Moved(const std::string& location, const std::string& body) {
    return "HTTP/1.0 302 Found\r\nLocation: " + location +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(HttpCliAuth, AnswersAChallengeOnceWithCredentialsLast) {
    ScriptedServer server({{kChallenge}, {kOk}, {kOk}});
    Client c(server.Url("/GetTree.cgi"));
    c.cli.SyncGet();
    EXPECT_EQ(c.cli.ReplyStatus(), 200);
    EXPECT_EQ(c.body, "tree");  // nothing of the 401 reply is left
    EXPECT_EQ(c.cli.AuthBasicState(), 2);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].bytes, ExpectedGet(server, "/GetTree.cgi"));
    EXPECT_EQ(requests[1].bytes, ExpectedGet(server, "/GetTree.cgi", kAuthorization));

    // The next request starts without credentials again.
    c.cli.SyncGet();
    EXPECT_EQ(server.Requests().at(2).bytes, ExpectedGet(server, "/GetTree.cgi"));
    EXPECT_EQ(c.cli.AuthBasicState(), 0);
}

TEST(HttpCliAuth, RefusedCredentialsReturn401WithTheSecondBody) {
    ScriptedServer second({{kChallenge},
                           {"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                            "Content-Length: 6\r\n\r\nsecond"}});
    Client c(second.Url("/GetWatchSetting.cgi"));
    c.cli.SyncGet();
    EXPECT_EQ(c.cli.ReplyStatus(), 401);
    EXPECT_EQ(c.body, "second");
    EXPECT_EQ(c.cli.AuthBasicState(), 0);
    EXPECT_EQ(second.Requests().size(), 2u);
}

TEST(HttpCliAuth, ChallengeIsNotAnsweredWithoutBothCredentials) {
    for (const auto& [user, password] : {std::pair{"root", ""}, std::pair{"", "plumtree"}}) {
        ScriptedServer server({{kChallenge}, {kOk}});
        Client c(server.Url("/x"));
        c.cli.SetUsername(user);
        c.cli.SetPassword(password);
        c.cli.SyncGet();
        EXPECT_EQ(c.cli.ReplyStatus(), 401);
        EXPECT_EQ(c.body, "denied");
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST(HttpCliAuth, OnlyABasicChallengeIsAnswered) {
    struct Case {
        std::string challenges;
        std::size_t requests;
    };
    for (const Case& k :
         {Case{"", 1}, Case{"WWW-Authenticate: NTLM\r\n", 1},
          Case{"WWW-Authenticate: Digest realm=\"x\"\r\n", 1},
          Case{"WWW-Authenticate: NTLM\r\nWWW-Authenticate: basic realm=\"x\"\r\n", 2}}) {
        ScriptedServer server({{"HTTP/1.0 401 Unauthorized\r\n" + k.challenges + "\r\n"}, {kOk}});
        Client c(server.Url("/x"));
        c.cli.SyncGet();
        EXPECT_EQ(server.Requests().size(), k.requests) << k.challenges;
        EXPECT_EQ(c.cli.ReplyStatus(), k.requests == 1 ? 401 : 200) << k.challenges;
    }
}

TEST(HttpCliAuth, CredentialsAreCopiedWhenTheRequestStarts) {
    ScriptedServer server({{kChallenge}, {kOk}});
    Client c(server.Url("/x"));
    c.cli.SetUsername("\x8a\xc7\x97\x9d");
    c.cli.SetPassword("pw");
    c.cli.SyncGet();
    EXPECT_EQ(server.Requests().at(1).bytes,
              ExpectedGet(server, "/x", "Authorization: Basic iseXnTpwdw==\r\n"));
}

TEST(HttpCliAuth, PostRetrySendsTheBodyAgain) {
    const std::string body = "MAIL,s\r\n";
    ScriptedServer server({{kChallenge}, {"HTTP/1.0 200 OK\r\n\r\n"}});
    Client c(server.Url("/PostWatchSetting.cgi"));
    c.cli.SetRequestBody(&body);
    c.cli.SyncPost();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string length = "Content-Length: 8\r\n";
    EXPECT_NE(requests[0].bytes.find(length + "\r\n" + body), std::string::npos);
    EXPECT_NE(requests[1].bytes.find(length + kAuthorization + "\r\n" + body), std::string::npos);
}

TEST(HttpCliAuth, RetryUsesAKeptAliveConnection) {
    ScriptedServer server({{"HTTP/1.0 401 Unauthorized\r\nConnection: keep-alive\r\n"
                            "WWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 1\r\n\r\n!",
                            After::KeepOpen},
                           {kOk}});
    Client c(server.Url("/x"));
    c.cli.SyncGet();
    EXPECT_EQ(c.body, "tree");
    EXPECT_EQ(server.Requests().at(1).connection, 0);
}

TEST(HttpCliRelocation, FollowsAbsoluteLocationToAnotherServer) {
    ScriptedServer target({{kOk}});
    ScriptedServer origin({{Moved(target.Url("/New.cgi"), "moved")}});
    Client c(origin.Url("/Old.cgi"));
    c.cli.SyncGet();
    EXPECT_EQ(c.cli.ReplyStatus(), 200);
    EXPECT_EQ(c.body, "tree");
    EXPECT_EQ(target.Requests().at(0).bytes, ExpectedGet(target, "/New.cgi"));
    // Read to its end and reconnected: counted twice.
    EXPECT_EQ(c.cli.LocationChangeCount(), 2);
}

TEST(HttpCliRelocation, FollowsRelativeLocations) {
    ScriptedServer server({{Moved("other.cgi?q=1", "")}, {Moved("/top", "")}, {kOk}});
    Client c(server.Url("/dir/Get.cgi?p=/a/b"));
    c.cli.SyncGet();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].bytes, ExpectedGet(server, "/dir/other.cgi?q=1"));
    EXPECT_EQ(requests[2].bytes, ExpectedGet(server, "/top"));
    EXPECT_EQ(c.body, "tree");
}

TEST(HttpCliRelocation, LoopStopsPastTheLimitWithTheLastRelocatingReply) {
    ScriptedServer server({{Moved("/loop", "move1")},
                           {Moved("/loop", "move2")},
                           {Moved("/loop", "move3")},
                           {Moved("/loop", "move4")}});
    Client c(server.Url("/loop"));
    c.cli.SyncGet();
    // Each hop on a closing connection counts twice: 2, 4, then 6 > 5 stops.
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(c.cli.ReplyStatus(), 302);
    EXPECT_EQ(c.body, "move3");
    EXPECT_EQ(c.cli.LocationChangeCount(), 4);
}

TEST(HttpCliRelocation, HopsOnAKeptConnectionCountOnce) {
    std::vector<ScriptedServer::Reply> script(
        7, {"HTTP/1.0 302 Found\r\nLocation: /loop\r\nConnection: keep-alive\r\nContent-Length: "
            "0\r\n\r\n",
            After::KeepOpen});
    ScriptedServer server(script);
    Client c(server.Url("/loop"));
    c.cli.SyncGet();
    const auto requests = server.Requests();
    EXPECT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests.back().connection, 0);
    EXPECT_EQ(c.cli.LocationChangeCount(), 5);
}

TEST(HttpCliRelocation, ReplyRunningUntilCloseCountsOnceAndIsDropped) {
    ScriptedServer server({{"HTTP/1.0 303 See Other\r\nLocation: /next\r\n\r\nold body"}, {kOk}});
    Client c(server.Url("/first"));
    c.cli.SyncGet();
    EXPECT_EQ(c.cli.LocationChangeCount(), 1);
    EXPECT_EQ(c.body, "tree");
}

TEST(HttpCliRelocation, PostBecomesGet) {
    const std::string body = "lines\r\n";
    ScriptedServer server({{Moved("/done", "")}, {kOk}});
    Client c(server.Url("/PostWatchSetting.cgi"));
    c.cli.SetRequestBody(&body);
    c.cli.SyncPost();
    EXPECT_EQ(server.Requests().at(1).bytes, ExpectedGet(server, "/done"));
}

TEST(HttpCliRelocation, NotFollowedWhenSwitchedOff) {
    ScriptedServer server({{Moved("/elsewhere", "here")}});
    Client c(server.Url("/x"));
    c.cli.SetFollowRelocation(false);
    c.cli.SyncGet();
    EXPECT_EQ(c.cli.ReplyStatus(), 302);
    EXPECT_EQ(c.body, "here");
}

TEST(HttpCliRelocation, HttpsTargetIsNotImplemented) {
    ScriptedServer server({{Moved("https://127.0.0.1/secure", "")}});
    Client c(server.Url("/x"));
    try {
        c.cli.SyncGet();
        FAIL();
    } catch (const EHttpException& e) {
        EXPECT_EQ(e.ErrorNumber(), 501);
        EXPECT_STREQ(e.what(), "Protocol \"https\" not implemented");
    }
    EXPECT_EQ(c.cli.ReplyStatus(), 501);
}

}  // namespace
}  // namespace kv
