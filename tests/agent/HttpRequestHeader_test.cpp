#include "agent/HttpRequestHeader.h"

#include <gtest/gtest.h>

using namespace kv::agent;

namespace kv {
namespace {

HttpRequestHeader ManagerGet() {
    HttpRequestHeader header;
    header.path = "/GetTree.cgi";
    header.version = "1.0";
    header.accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    header.contentType = "application/x-www-form-urlencoded";
    header.agent = "Mozilla/4.0 (compatible; Kestrelview Manager)";
    header.host = "127.168.0.2";
    header.port = "4009";
    return header;
}

TEST(HttpRequestHeader, GetHasRequestLineAndThreeHeaderLines) {
    EXPECT_EQ(ManagerGet().Compose(),
              "GET /GetTree.cgi HTTP/1.0\r\n"
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
              "User-Agent: Mozilla/4.0 (compatible; Kestrelview Manager)\r\n"
              "Host: 127.168.0.2:4009\r\n"
              "\r\n");
}

TEST(HttpRequestHeader, PostRetryHasSixHeaderLinesInOrder) {
    HttpRequestHeader header = ManagerGet();
    header.post = true;
    header.path = "/PostWatchSetting.cgi";
    header.contentLength = 12;
    header.credentials = "root:plumtree";
    header.noCache = true;
    EXPECT_EQ(header.Compose(),
              "POST /PostWatchSetting.cgi HTTP/1.0\r\n"
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "User-Agent: Mozilla/4.0 (compatible; Kestrelview Manager)\r\n"
              "Host: 127.168.0.2:4009\r\n"
              "Pragma: no-cache\r\n"
              "Content-Length: 12\r\n"
              "Authorization: Basic cm9vdDpwbHVtdHJlZQ==\r\n"
              "\r\n");
}

TEST(HttpRequestHeader, LeavesOutEmptyFieldsAndTheDefaultPort) {
    for (const char* port : {"80", ""}) {
        HttpRequestHeader header = ManagerGet();
        header.port = port;
        header.accept.clear();
        header.agent.clear();
        EXPECT_EQ(header.Compose(), "GET /GetTree.cgi HTTP/1.0\r\nHost: 127.168.0.2\r\n\r\n");
    }
    HttpRequestHeader post = ManagerGet();
    post.post = true;
    post.contentType.clear();
    post.accept.clear();
    post.agent.clear();
    post.port = "8080";
    EXPECT_EQ(post.Compose(),
              "POST /GetTree.cgi HTTP/1.0\r\nHost: 127.168.0.2:8080\r\nContent-Length: 0\r\n\r\n");
}

}  // namespace
}  // namespace kv
