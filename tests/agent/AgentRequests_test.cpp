#include "agent/AgentRequests.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "agent/AddServerCheck.h"
#include "agent/ConnectionSettings.h"
#include "agent/HttpCli.h"
#include "agent/HttpException.h"
#include "store/ServerList.h"
#include "support/ClosedPort.h"
#include "support/HookWaiter.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "text/Cp932.h"

using namespace kv::text;
using namespace kv::store;
using namespace kv::agent;

namespace kv {
namespace {

using test::ClosedPort;

using test::ScriptedServer;
using After = ScriptedServer::After;

const std::string kChallenge =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Kestrelview\"\r\n"
    "Content-Length: 6\r\n\r\ndenied";

std::string Ok(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The request layer over its own client, aimed at a scripted server on 127.0.0.1.
struct Layer {
    THttpCli client;
    AgentRequests requests{client};

    explicit Layer(const ScriptedServer& server) { Aim(server.Port()); }
    Layer() = default;

    void Aim(std::uint16_t port) { requests.ApplyConnection("root", "plumtree", Port(port)); }
    static std::string Port(std::uint16_t port) { return std::to_string(port); }

    void ExpectNothingAttached() const {
        EXPECT_EQ(client.ReplyBody(), nullptr);
        EXPECT_EQ(client.RequestBody(), nullptr);
    }
};

std::string RequestLine(const ScriptedServer& server, std::size_t index) {
    const std::string bytes = server.Requests().at(index).bytes;
    return bytes.substr(0, bytes.find("\r\n"));
}

bool HasLine(const std::string& request, const std::string& line) {
    return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

// ---- The two fetches --------------------------------------------------------------------

TEST(AgentRequestsFetch, ComposesTheUrlAndReplacesTheWholeTarget) {
    ScriptedServer server({{Ok("/\r\n etc\r\n")}, {Ok("\"a\",\"b\"\r\n")}});
    Layer layer(server);
    std::string tree = "old tree that is longer than the reply";
    ASSERT_TRUE(layer.requests.FetchTree("127.0.0.1", tree));
    EXPECT_EQ(tree, "/\r\n etc\r\n");
    layer.ExpectNothingAttached();
    std::string setting = "old";
    ASSERT_TRUE(layer.requests.FetchWatchSetting("127.0.0.1", setting));
    EXPECT_EQ(setting, "\"a\",\"b\"\r\n");
    layer.ExpectNothingAttached();

    EXPECT_EQ(RequestLine(server, 0), "GET /GetTree.cgi HTTP/1.0");
    EXPECT_EQ(RequestLine(server, 1), "GET /GetWatchSetting.cgi HTTP/1.0");
    EXPECT_TRUE(
        HasLine(server.Requests()[0].bytes, "Host: 127.0.0.1:" + Layer::Port(server.Port())));
    EXPECT_EQ(layer.client.URL(), server.Url("/GetWatchSetting.cgi"));
}

TEST(AgentRequestsFetch, EmptyBodyIsASuccessWithAnEmptyTarget) {
    ScriptedServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}});
    Layer layer(server);
    std::string tree = "old";
    EXPECT_TRUE(layer.requests.FetchTree("127.0.0.1", tree));
    EXPECT_EQ(tree, "");
}

TEST(AgentRequestsFetch, RefusedCredentialsAndErrorStatusesLeaveTheTargetAlone) {
    const std::vector<std::vector<ScriptedServer::Reply>> scripts = {
        {{kChallenge}, {kChallenge}},
        {{"HTTP/1.0 401 Unauthorized\r\nContent-Length: 1\r\n\r\nx"}},
        {{"HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}},
        {{"HTTP/1.0 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops"}},
        {{"HTTP/1.0 407 Proxy Authentication Required\r\nContent-Length: 1\r\n\r\nx"}},
        {{"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nshort", After::Close}},
        {{"", After::Reset}},
    };
    for (const auto& script : scripts) {
        ScriptedServer server(script);
        Layer layer(server);
        std::string target = "kept";
        EXPECT_FALSE(layer.requests.FetchWatchSetting("127.0.0.1", target)) << script.front().bytes;
        EXPECT_EQ(target, "kept");
        layer.ExpectNothingAttached();
        EXPECT_EQ(layer.client.State(), HttpState::Ready);
    }
}

TEST(AgentRequestsFetch, AnsweredChallengeKeepsOnlyTheSecondBody) {
    ScriptedServer server({{kChallenge}, {Ok("tree")}});
    Layer layer(server);
    std::string tree;
    ASSERT_TRUE(layer.requests.FetchTree("127.0.0.1", tree));
    EXPECT_EQ(tree, "tree");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(HasLine(server.Requests()[1].bytes, "Authorization: Basic cm9vdDpwbHVtdHJlZQ=="));
}

TEST(AgentRequestsFetch, UnreachableOrMalformedAddressesFail) {
    ClosedPort closed;
    Layer layer;
    layer.Aim(closed.Port());
    std::string target = "kept";
    EXPECT_FALSE(layer.requests.FetchTree("127.0.0.1", target));
    // Composed by plain concatenation: the client refuses what would split the request.
    EXPECT_FALSE(layer.requests.FetchTree("127.0.0.1\r\nX-Injected: 1", target));
    EXPECT_FALSE(layer.requests.FetchTree("999.999.999.999", target));
    EXPECT_EQ(target, "kept");
    layer.ExpectNothingAttached();
}

TEST(AgentRequestsFetch, ClosesAKeptConnectionFirstWhileTheFileViewReusesIt) {
    const std::string keep =
        "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\n";
    ScriptedServer server({{keep + "a", After::KeepOpen},
                           {keep + "b", After::KeepOpen},
                           {keep + "c", After::KeepOpen}});
    Layer layer(server);
    EXPECT_EQ(layer.requests.FetchFileView("127.0.0.1", "/a"), "a");
    EXPECT_EQ(layer.requests.FetchFileView("127.0.0.1", "/b"), "b");
    EXPECT_EQ(server.Connections(), 1);
    std::string tree;
    ASSERT_TRUE(layer.requests.FetchTree("127.0.0.1", tree));
    EXPECT_EQ(tree, "c");
    EXPECT_EQ(server.Connections(), 2);
}

// ---- Upload -------------------------------------------------------------------------------

TEST(AgentRequestsUpload, SendsEveryLineWithCrLfAsAFormPost) {
    ScriptedServer server({{Ok("stored")}});
    Layer layer(server);
    const std::vector<std::string> lines = {"\"/var/log/a\",\"ERR\",\"1\",\"m@x\",\"\"",
                                            Sjis("\"件名\",\"本文\",\"smtp\",\"f@x\",\"srv\"")};
    ASSERT_TRUE(layer.requests.SendWatchSetting("127.0.0.1", lines));
    layer.ExpectNothingAttached();
    const std::string request = server.Requests().at(0).bytes;
    const std::string body = lines[0] + "\r\n" + lines[1] + "\r\n";
    EXPECT_EQ(RequestLine(server, 0), "POST /PostWatchSetting.cgi HTTP/1.0");
    EXPECT_TRUE(HasLine(request, "Content-Type: application/x-www-form-urlencoded"));
    EXPECT_TRUE(HasLine(request, "Content-Length: " + std::to_string(body.size())));
    EXPECT_EQ(request.substr(request.size() - body.size()), body);
}

TEST(AgentRequestsUpload, EmptyListPostsAnEmptyBody) {
    ScriptedServer server({{Ok("")}});
    Layer layer(server);
    ASSERT_TRUE(layer.requests.SendWatchSetting("127.0.0.1", {}));
    EXPECT_TRUE(HasLine(server.Requests().at(0).bytes, "Content-Length: 0"));
}

TEST(AgentRequestsUpload, RefusedCredentialsMeanNothingWasStored) {
    ScriptedServer server({{kChallenge}, {kChallenge}});
    Layer layer(server);
    EXPECT_FALSE(layer.requests.SendWatchSetting("127.0.0.1", {"\"a\""}));
    ASSERT_EQ(server.Requests().size(), 2u);
    // The body went out again with the credentials.
    EXPECT_TRUE(HasLine(server.Requests()[1].bytes, "Authorization: Basic cm9vdDpwbHVtdHJlZQ=="));
    const std::string retry = server.Requests()[1].bytes;
    EXPECT_EQ(retry.substr(retry.size() - 5), "\"a\"\r\n");
    layer.ExpectNothingAttached();
}

TEST(AgentRequestsUpload, UnansweredChallengeAndErrorsFail) {
    for (const std::string& reply :
         {std::string("HTTP/1.0 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"),
          std::string("HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"),
          std::string("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")}) {
        ScriptedServer server({{reply}});
        Layer layer(server);
        EXPECT_FALSE(layer.requests.SendWatchSetting("127.0.0.1", {"x"})) << reply;
        layer.ExpectNothingAttached();
    }
}

TEST(AgentRequestsUpload, AcceptedAfterTheChallengeCountsAsDone) {
    ScriptedServer server({{kChallenge}, {Ok("")}});
    Layer layer(server);
    EXPECT_TRUE(layer.requests.SendWatchSetting("127.0.0.1", {"x"}));
}

// ---- File view ----------------------------------------------------------------------------

TEST(AgentRequestsFileView, PathFollowsTheQuestionMarkByteForByte) {
    ScriptedServer server({{Ok("contents")}});
    Layer layer(server);
    const std::string path = Sjis("/var/log/表示 ファイル.log");
    EXPECT_EQ(layer.requests.FetchFileView("127.0.0.1", path), "contents");
    EXPECT_EQ(RequestLine(server, 0), "GET /GetFileView.cgi?" + path + " HTTP/1.0");
    layer.ExpectNothingAttached();
}

TEST(AgentRequestsFileView, ReturnsTheBodyOfA401AndThrowsForErrors) {
    {
        ScriptedServer server({{kChallenge}, {kChallenge}});
        Layer layer(server);
        EXPECT_EQ(layer.requests.FetchFileView("127.0.0.1", "/x"), "denied");
    }
    {
        ScriptedServer server({{"HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}});
        Layer layer(server);
        try {
            layer.requests.FetchFileView("127.0.0.1", "/x");
            ADD_FAILURE() << "no failure";
        } catch (const EHttpException& e) {
            EXPECT_EQ(e.ErrorNumber(), 404);
            EXPECT_STREQ(e.what(), "Not Found");
        }
        layer.ExpectNothingAttached();
    }
}

// ---- Connection settings in force ----------------------------------------------------------

TEST(AgentRequestsConnection, NextRequestUsesTheNewPortAndCredentials) {
    ScriptedServer first({{Ok("1")}});
    ScriptedServer second({{kChallenge}, {Ok("2")}});
    Layer layer(first);
    std::string target;
    ASSERT_TRUE(layer.requests.FetchTree("127.0.0.1", target));
    layer.requests.ApplyConnection("admin", "secret", Layer::Port(second.Port()));
    EXPECT_EQ(layer.requests.Port(), Layer::Port(second.Port()));
    ASSERT_TRUE(layer.requests.FetchTree("127.0.0.1", target));
    EXPECT_EQ(target, "2");
    EXPECT_EQ(layer.requests.Url("127.10.0.1", "/GetTree.cgi"),
              "http://127.10.0.1:" + Layer::Port(second.Port()) + "/GetTree.cgi");
    EXPECT_TRUE(HasLine(second.Requests().at(1).bytes, "Authorization: Basic YWRtaW46c2VjcmV0"));
    EXPECT_EQ(first.Requests().size(), 1u);
}

TEST(AgentRequestsConnection, OperationStartedDuringARequestLeavesThatRequestAlone) {
    ScriptedServer server({{Ok("the whole setting"), After::Close, 100}});
    Layer layer(server);
    test::HookWaiter waiter;  // starts a second operation inside the wait, then waits on
    layer.client.SetWaiter(&waiter);
    std::string innerTarget = "inner";
    std::optional<bool> innerFetch;
    std::optional<bool> innerSend;
    bool fileViewRefused = false;
    waiter.hook = [&] {
        innerFetch = layer.requests.FetchTree("127.0.0.1", innerTarget);
        innerSend = layer.requests.SendWatchSetting("127.0.0.1", {"x"});
        try {
            layer.requests.FetchFileView("127.0.0.1", "/x");
        } catch (const EHttpException& e) {
            fileViewRefused = e.ErrorNumber() == 1;
        }
    };
    std::string outer;
    ASSERT_TRUE(layer.requests.FetchWatchSetting("127.0.0.1", outer));
    EXPECT_EQ(outer, "the whole setting");
    EXPECT_EQ(innerFetch, false);
    EXPECT_EQ(innerSend, false);
    EXPECT_TRUE(fileViewRefused);
    EXPECT_EQ(innerTarget, "inner");
    EXPECT_EQ(server.Requests().size(), 1u);
    layer.ExpectNothingAttached();
}

// ---- The port rule ----------------------------------------------------------------------------

TEST(ConnectionSettingsPort, AcceptsTheRangeBoundsAndRefusesBeyondThem) {
    ConnectionSettings settings;
    EXPECT_EQ(settings.SetPort("1024"), ConnectionSettings::PortResult::Accepted);
    EXPECT_EQ(settings.SetPort("65534"), ConnectionSettings::PortResult::Accepted);
    EXPECT_EQ(settings.AgentPort(), "65534");
    for (const char* refused : {"1023", "65535", "99999", "0", "", "   ", "40a9", "+4009", "-1",
                                "4009.0", "99999999999999999999"}) {
        EXPECT_EQ(settings.SetPort(refused), ConnectionSettings::PortResult::Refused) << refused;
        EXPECT_EQ(settings.PortText(), "65534");
        EXPECT_EQ(settings.AgentPort(), "65534");
    }
    EXPECT_EQ(ConnectionSettings::PortRangeMessage(), Sjis("ポートの指定範囲は1024-65534です。"));
}

TEST(ConnectionSettingsPort, SpacesAroundTheDigitsStayInTheItemOnly) {
    ConnectionSettings settings;
    EXPECT_EQ(settings.SetPort(" 8080 "), ConnectionSettings::PortResult::Accepted);
    EXPECT_EQ(settings.PortText(), " 8080 ");
    EXPECT_EQ(settings.AgentPort(), "8080");
    EXPECT_EQ(settings.SetPort(" 8080 "), ConnectionSettings::PortResult::Unchanged);
}

TEST(ConnectionSettingsPort, StartsWithTheDefaultsAndReportsOnlyChanges) {
    ConnectionSettings settings;
    EXPECT_EQ(settings.User(), "root");
    EXPECT_EQ(settings.Password(), "plumtree");
    EXPECT_EQ(settings.PortText(), "4009");
    EXPECT_EQ(settings.SetPort("4009"), ConnectionSettings::PortResult::Unchanged);
    EXPECT_FALSE(settings.SetUser("root"));
    EXPECT_TRUE(settings.SetUser("admin"));
    EXPECT_TRUE(settings.SetPassword(""));
    EXPECT_EQ(settings.Password(), "");
}

// ---- Add-server check ---------------------------------------------------------------------------

TEST(AddServerCheckAddress, FieldsAreJoinedAsTyped) {
    using Check = AddServerCheck;
    EXPECT_EQ(Check::ComposeAddress({"127", "168", "1", "5"}), "127.168.1.5");
    EXPECT_EQ(Check::ComposeAddress({"010", "0__", "_9_", "999"}), "010.0.9.999");
    EXPECT_EQ(Check::ComposeAddress({"1", "2", "", "4"}), std::nullopt);
    EXPECT_EQ(Check::ComposeAddress({"1", "2", "___", "4"}), std::nullopt);
    EXPECT_EQ(Check::ComposeAddress({"1", "2", "3", "1234"}), std::nullopt);
    EXPECT_EQ(Check::ComposeAddress({"1", "2", "3", "a"}), std::nullopt);
    EXPECT_EQ(Check::ParseAddress("127.10.0.1"), "127.10.0.1");
    for (const char* bad : {"127.0.0", "127.0.0.1.2", "127..0.1", "127.10.0.1 ", "a.b.c.d", ""}) {
        EXPECT_EQ(Check::ParseAddress(bad), std::nullopt) << bad;
    }
}

struct AddServerFixture {
    test::TempDir dir;
    ServerList servers;

    AddServerFixture() { servers.Load(dir.File("Server.csv")); }
};

TEST(AddServerCheckTest, BothRepliesBecomeTheNewLastEntry) {
    ScriptedServer server({{Ok("/\r\n")}, {Ok("\"m\",\"b\",\"s\",\"f\",\"n\"\r\n\r\n")}});
    Layer layer(server);
    AddServerFixture f;
    AddServerCheck check(layer.requests, f.servers);
    const AddServerCheck::Result result = check.Try({"127", "0", "0", "001"});
    ASSERT_EQ(result.outcome, AddServerCheck::Outcome::Added);
    EXPECT_EQ(result.Index, 1u);
    const TServerTree& entry = f.servers.Entry(1);
    EXPECT_EQ(entry.IPAddress, "127.0.0.001");
    EXPECT_EQ(entry.TreeText, "/\r\n");
    EXPECT_EQ(entry.SettingText, "\"m\",\"b\",\"s\",\"f\",\"n\"\r\n\r\n");
    EXPECT_EQ(entry.ServerName, "");
    EXPECT_FALSE(entry.CachedLog.has_value());
    EXPECT_EQ(RequestLine(server, 0), "GET /GetTree.cgi HTTP/1.0");
    EXPECT_EQ(RequestLine(server, 1), "GET /GetWatchSetting.cgi HTTP/1.0");
}

TEST(AddServerCheckTest, NoRequestForAnInvalidAddressAndNoEntryWithoutBothReplies) {
    AddServerFixture f;
    {
        ScriptedServer server({{Ok("/")}});
        Layer layer(server);
        AddServerCheck check(layer.requests, f.servers);
        const auto invalid = check.Try({"127", "0", "", "1"});
        EXPECT_EQ(invalid.outcome, AddServerCheck::Outcome::InvalidAddress);
        EXPECT_EQ(invalid.Message, Sjis("不正なIPアドレスです。"));
        EXPECT_EQ(server.Connections(), 0);
    }
    {
        // The tree fails: the setting is never asked for.
        ScriptedServer server({{"HTTP/1.0 500 Oops\r\n\r\n"}, {Ok("setting")}});
        Layer layer(server);
        AddServerCheck check(layer.requests, f.servers);
        const auto failed = check.TryAddress("127.0.0.1");
        EXPECT_EQ(failed.outcome, AddServerCheck::Outcome::NoAnswer);
        EXPECT_EQ(failed.Message, Sjis("リモートサーバと通信できませんでした。"));
        EXPECT_EQ(server.Requests().size(), 1u);
    }
    {
        ScriptedServer server({{Ok("/")}, {kChallenge}, {kChallenge}});
        Layer layer(server);
        AddServerCheck check(layer.requests, f.servers);
        EXPECT_EQ(check.TryAddress("127.0.0.1").outcome, AddServerCheck::Outcome::NoAnswer);
    }
    Layer unreachable;
    AddServerCheck check(unreachable.requests, f.servers);
    EXPECT_EQ(check.Try({"999", "999", "999", "999"}).outcome, AddServerCheck::Outcome::NoAnswer);
    EXPECT_EQ(f.servers.Count(), 1u);
}

TEST(AddServerCheckTest, FullTableAsksNoAgent) {
    AddServerFixture f;
    for (std::size_t i = 1; i < ServerList::kCapacity; ++i) {
        f.servers.AddDiscovered("127.10." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                                "n");
    }
    ASSERT_TRUE(f.servers.IsFull());
    ScriptedServer server({{Ok("/")}, {Ok("s")}});
    Layer layer(server);
    AddServerCheck check(layer.requests, f.servers);
    const auto result = check.TryAddress("127.0.0.1");
    EXPECT_EQ(result.outcome, AddServerCheck::Outcome::TableFull);
    EXPECT_FALSE(result.Message.empty());
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_EQ(f.servers.Count(), ServerList::kCapacity);
}

}  // namespace
}  // namespace kv
