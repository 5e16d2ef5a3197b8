// Fetching the catalogue from a real server on 127.0.0.1, directly and through korvale-serve.
#include "manifest/manifest_fetch.h"

#include <gtest/gtest.h>

#include "support/download_server.h"
#include "support/scoped_env.h"
#include "support/serve_process.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

using test::DownloadServer;
using test::DownloadServerConfig;

// Fetches a catalogue from a local download server and compares each outcome as one string: the
// rewritten catalogue on success, the error text on failure. Most cases call fetch_manifest in
// this process, while the last sends the same request through a ServeProcess with its own
// arguments and environment. A case first puts a file or a rule on the server, then fetches, and
// may then look at the server's record of requests. The expected failure texts quote the server's
// address, so they are put together at run time.
constexpr const char* kPath = "/updater/manifest.json";
// Leaves out icon, minHostVersion, sha256 and changelogUrl, so a successful read also shows that
// these keys may be missing.
const std::string kCatalogue =
    R"({"schemaVersion":2,"plugins":[{"id":"com.ketra.cut","name":"Cut","hostApp":"premiere",)"
    R"("latestVersion":"1.2.0","zxpUrl":"https://x/cut.zxp","description":{"en":"Cuts"}}]})";
// The four keys missing from kCatalogue come out as null, and description moves ahead of hostApp.
// The direct cases compare dumped text, so the order of keys counts there.
const std::string kWritten =
    R"({"schemaVersion":2,"plugins":[{"id":"com.ketra.cut","name":"Cut","icon":null,)"
    R"("description":{"en":"Cuts"},"hostApp":"premiere","minHostVersion":null,)"
    R"("latestVersion":"1.2.0","zxpUrl":"https://x/cut.zxp","sha256":null,"changelogUrl":null}]})";

class ManifestFetchTest : public ::testing::Test {
 protected:
  ManifestFetchTest() {
    // A proxy set on the machine running the tests could change the route of a request, so both
    // spellings go before each test body.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_.unset(name);
    }
  }

  // Folds success and failure into one string, so a single comparison covers both and a mismatch
  // prints the actual error or catalogue.
  static std::string outcome(const Result<Manifest>& result) {
    return result ? write_manifest(*result).dump() : result.error().text();
  }

  test::ScopedEnv env_;
};

TEST_F(ManifestFetchTest, ReadsTheCatalogueAndSendsTheLauncherHeadersOnEveryCall) {
  DownloadServer server;
  server.put_file(kPath, kCatalogue);
  EXPECT_EQ(outcome(fetch_manifest(server.url(kPath))), kWritten);
  EXPECT_EQ(outcome(fetch_manifest(server.url(kPath))), kWritten);

  const auto requests = server.requests_for(kPath);
  ASSERT_EQ(requests.size(), 2u);  // nothing is served from memory
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"), "KorvaleLauncher/0.3.13");
    EXPECT_EQ(request.header("Accept"), "*/*");
    // nullopt means that the header was not sent, which is different from one sent empty.
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_EQ(request.header("Cookie"), std::nullopt);
  }
}

TEST_F(ManifestFetchTest, AnswersWithTheFailureTextThePageShows) {
  DownloadServer server;
  // Needed before the table, because the status texts quote the address.
  const std::string url = server.url(kPath);
  struct Case {
    const char* what;
    Json rule;
    std::string text;
  };
  // The 503 case carries a valid catalogue, so its status has to decide before the body is looked
  // at. The unknown-host body is well-formed JSON and still ends as a decoding error. The redirect
  // case is the one that succeeds.
  const Case cases[] = {
      {"not found",
       {{"status", 404}},
       "http: HTTP status client error (404 Not Found) for url (" + url + ")"},
      {"unavailable",
       {{"status", 503}, {"body", kCatalogue}},
       "http: HTTP status server error (503 Service Unavailable) for url (" + url + ")"},
      {"empty body", {{"body", ""}}, "http: error decoding response body"},
      {"HTML page",
       {{"body", "<!doctype html><h1>Maintenance</h1>"}},
       "http: error decoding response body"},
      {"byte-order mark",
       {{"body", "\xEF\xBB\xBF" + kCatalogue}},
       "http: error decoding response body"},
      {"unknown host",
       {{"body", R"({"schemaVersion":1,"plugins":[{"id":"a","name":"A","hostApp":"illustrator",)"
                 R"("latestVersion":"1","zxpUrl":"u"}]})"}},
       "http: error decoding response body"},
      {"moved to a valid catalogue",
       {{"status", 301}, {"redirect", "/elsewhere/catalogue.json"}},
       kWritten},
  };
  server.put_file("/elsewhere/catalogue.json", kCatalogue);
  for (const Case& c : cases) {
    // Replaces the rule of the case before, so all cases can share one address.
    server.set_rule(kPath, c.rule);
    EXPECT_EQ(outcome(fetch_manifest(url)), c.text) << c.what;
  }
}

TEST_F(ManifestFetchTest, RefusesUnusableAddressesWithoutTraffic) {
  DownloadServer server;
  // The ftp address names the running server's own port and path, so only its scheme makes it
  // unusable.
  for (const std::string& url : {"ftp://127.0.0.1:" + std::to_string(server.port()) + kPath,
                                 std::string("not an address"), std::string("127.0.0.1/updater")}) {
    const std::string text = outcome(fetch_manifest(url));
    EXPECT_TRUE(text.starts_with("http: builder error")) << url << ": " << text;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ManifestFetchTest, VerifiesHttpsAgainstTheBundleInSslCertFile) {
  DownloadServer server(DownloadServerConfig{.https = true});
  server.put_file(kPath, kCatalogue);
  const std::string url = server.url(kPath);
  // The server's own certificate serves as the whole bundle.
  env_.set("SSL_CERT_FILE", server.certificate().string());
  EXPECT_EQ(outcome(fetch_manifest(url)), kWritten);
  // The same address must now fail, which shows that the variable is read again for a later call
  // in the same process.
  env_.unset("SSL_CERT_FILE");
  EXPECT_EQ(outcome(fetch_manifest(url)),
            "http: error sending request for url (" + url +
                "): the server's certificate is not trusted (127.0.0.1)");
}

TEST_F(ManifestFetchTest, TheCommandUsesTheConfiguredAddressUnlessGivenOne) {
  DownloadServer server;
  server.put_file(kPath, kCatalogue);
  server.put_file("/other.json", R"({"schemaVersion":3,"plugins":[]})");
  test::WinePrefix prefix;
  test::ServeProcess serve({{"--catalogue-url", server.url(kPath)},
                            {{"WINEPREFIX", prefix.path().string()}, {"NO_COLOR", "1"}}});

  EXPECT_EQ(serve.invoke("fetch_manifest"), (Json{{"ok", true}, {"value", Json::parse(kWritten)}}));
  EXPECT_EQ(serve.invoke("fetch_manifest", {{"url", nullptr}})["value"]["schemaVersion"], 2);
  EXPECT_EQ(serve.invoke("fetch_manifest", {{"url", server.url("/other.json")}}),
            (Json{{"ok", true}, {"value", {{"schemaVersion", 3}, {"plugins", Json::array()}}}}));
  EXPECT_EQ(server.requests_for(kPath).size(), 2u);  // the default is not tried as well

  server.set_rule(kPath, {{"status", 404}});
  // The failure's stable code goes beside its text, for the page to word it.
  EXPECT_EQ(serve.invoke("fetch_manifest"),
            (Json{{"ok", false},
                  {"error", "http: HTTP status client error (404 Not Found) for url (" +
                                server.url(kPath) + ")"},
                  {"code", "httpStatus"},
                  {"params", {{"host", "127.0.0.1"}, {"status", "404"}}}}));
  // A number is refused rather than taken as missing, and the message has to mention the
  // argument's name.
  const Json wrong_type = serve.invoke("fetch_manifest", {{"url", 5}});
  EXPECT_EQ(wrong_type["ok"], false);
  EXPECT_NE(wrong_type["error"].get<std::string>().find("url"), std::string::npos) << wrong_type;
}

}  // namespace
}  // namespace korvale
