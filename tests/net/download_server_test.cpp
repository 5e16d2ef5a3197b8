// The test download server itself: the behaviours other suites rely on.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <string>

#include "support/download_server.h"

namespace korvale {
namespace {

using test::DownloadServer;

// Checks the download server's answers and its record of requests with plain httplib clients, so
// the project's own HTTP client plays no part. Each case sets files or rules first and then asks
// for them. client_for waits up to ten seconds for data, so a server that hangs fails the case
// instead of blocking it; the stall case builds its own client with a much shorter limit.
httplib::Client client_for(const DownloadServer& server) {
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(std::chrono::seconds(10));
  return client;
}

TEST(DownloadServer, ServesFilesAndAnswersRulesAndRecordsRequests) {
  DownloadServer server;
  server.put_file("/files/a.txt", "hello");
  server.set_rule("/gone", {{"status", 410}});
  server.set_rule("/moved", {{"redirect", "/files/a.txt"}, {"status", 301}});
  auto client = client_for(server);

  auto file = client.Get("/files/a.txt", {{"X-Probe", "one"}});
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body, "hello");
  EXPECT_EQ(client.Get("/missing")->status, 404);
  EXPECT_EQ(client.Get("/gone")->status, 410);
  // httplib does not follow redirects unless told to, so the 301 itself comes back.
  auto moved = client.Get("/moved?x=1");
  EXPECT_EQ(moved->status, 301);
  EXPECT_EQ(moved->get_header_value("Location"), "/files/a.txt");

  const auto requests = server.requests();
  // Requests that ended in 404 or 410 are recorded too, in the order they were made.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/files/a.txt");
  // Header names are matched without regard to case.
  EXPECT_EQ(requests[0].header("x-PROBE"), "one");
  EXPECT_EQ(requests[3].path, "/moved?x=1");
  // The record keeps the query in the path, but the lookup by path finds the request without it.
  EXPECT_EQ(server.requests_for("/moved").size(), 1u);
}

TEST(DownloadServer, SendsChunkedSlowAndBrokenBodies) {
  DownloadServer server;
  // Two bytes at a time make three pieces of "abcdef", which the client must join again.
  server.set_rule(
      "/chunked",
      {{"body", "abcdef"}, {"chunked", true}, {"slow", {{"bytes", 2}, {"interval_ms", 10}}}});
  server.set_rule("/dropped", {{"body", "0123456789"}, {"drop_after", 4}});
  auto client = client_for(server);

  auto chunked = client.Get("/chunked");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->body, "abcdef");
  EXPECT_FALSE(chunked->has_header("Content-Length"));
  EXPECT_EQ(chunked->get_header_value("Transfer-Encoding"), "chunked");

  auto dropped = client.Get("/dropped");
  // Passes when there is no response and also when the body is cut short; only the full ten bytes
  // would fail.
  EXPECT_FALSE(dropped && dropped->body == "0123456789");

  // An empty Json takes the rule away, and as no file has this path the answer is 404.
  server.set_rule("/dropped", Json());
  EXPECT_EQ(client.Get("/dropped")->status, 404);
}

TEST(DownloadServer, PacesARateLimitedBody) {
  DownloadServer server;
  const std::string body(400 * 1024, 'r');
  server.put_file("/paced", body);
  server.set_rule("/paced", {{"rate", 1024 * 1024}});
  auto client = client_for(server);
  // Taken before the request, so connecting can only add to the measured time.
  const auto start = std::chrono::steady_clock::now();
  auto paced = client.Get("/paced");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(paced);
  EXPECT_EQ(paced->body, body);
  // The last of seven 64 KiB pieces leaves 384 KiB after the start: 0.375 s at 1 MiB/s. A busy
  // machine can only make it slower.
  EXPECT_GE(elapsed, std::chrono::milliseconds(370));
}

TEST(DownloadServer, StallsUntilTheClientGivesUp) {
  DownloadServer server;
  server.set_rule("/stall", {{"stall", true}});
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(std::chrono::milliseconds(300));
  EXPECT_FALSE(client.Get("/stall"));
  // The request is recorded although it was never answered.
  EXPECT_EQ(server.requests_for("/stall").size(), 1u);
}

}  // namespace
}  // namespace korvale
