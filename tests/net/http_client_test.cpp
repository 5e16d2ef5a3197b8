// The HTTP client against a real server on 127.0.0.1: bodies, redirects, status and transport
// failures with their exact texts, TLS trust, proxies and stalls.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "common/text.h"
#include "common/warnings.h"
#include "net/http_url.h"
#include "platform/platform.h"
#include "support/download_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace korvale::net {
namespace {

using test::DownloadServer;
using test::DownloadServerConfig;

// Debian's bundle of public authorities (Windows sees the Linux root as drive Z:).
#ifdef _WIN32
constexpr const char* kSystemBundle = "Z:\\etc\\ssl\\certs\\ca-certificates.crt";
#else
// Drives get and get_streamed against DownloadServers on this computer and compares bodies,
// recorded requests and exact error texts. The fixture starts each test without proxy variables,
// and cases that need a proxy or a trust bundle set the variables before the request they affect.
// Recorder gathers what a streamed download hands on. On Windows, JournalCapture and
// UserProxySettings change state that outlasts a single object, namely the journal's writer and a
// registry value, so they have to stay alive for as long as a test's requests run.
constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";
#endif

class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() {
    // NO_PROXY has to go as well: on Windows even this variable alone makes the client pass over
    // the user's own proxy settings, which later cases rely on.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      env_.unset(name);
    }
  }

  // Sets the user agent and leaves the rest at its defaults. Cases that need a stall limit or a
  // receive buffer change their own copy.
  static ClientOptions options() { return {.user_agent = "Probe/1.0"}; }

  // Wraps a body in a marker so that it cannot be mistaken for an error text. A test that expects
  // a failure then prints the unexpected body, and one that expects success prints the error.
  static std::string error_text(const Result<std::string>& result) {
    return result ? "(succeeded: " + *result + ")" : result.error().text();
  }

  test::ScopedEnv env_;
};

TEST_F(HttpClientTest, ReturnsTheBodyAndSendsUserAgentAndAccept) {
  DownloadServer server;
  server.put_file("/a/file.txt", "hello body");
  Result<std::string> body = get(server.url("/a/file.txt"), options());
  ASSERT_TRUE(body) << error_text(body);
  EXPECT_EQ(*body, "hello body");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("User-Agent"), "Probe/1.0");
  EXPECT_EQ(requests[0].header("Accept"), "*/*");

  // Spaces and non-ASCII letters are percent-encoded, not refused or sent raw.
  server.put_file("/a/with space é.txt", "spaced");
  EXPECT_EQ(get(server.url("/a/with space é.txt"), options()).value(), "spaced");
  // The letter é is the two bytes C3 A9 in UTF-8 and so becomes %c3%a9. The server records the
  // path as it was sent but finds the file under its decoded name.
  EXPECT_EQ(server.requests().back().path, "/a/with%20space%20%c3%a9.txt");
}

TEST_F(HttpClientTest, FailsWithTheStatusTextOfTheFinalResponse) {
  DownloadServer server;
  struct Case {
    int status;
    std::string text;
  };
  // The first digit picks "client" or "server" in the text. 499 has no standard phrase, so a
  // placeholder stands where the others have their name.
  const Case cases[] = {
      {404, "HTTP status client error (404 Not Found) for url ("},
      {400, "HTTP status client error (400 Bad Request) for url ("},
      {499, "HTTP status client error (499 <unknown status code>) for url ("},
      {503, "HTTP status server error (503 Service Unavailable) for url ("},
      {500, "HTTP status server error (500 Internal Server Error) for url ("},
  };
  for (const Case& c : cases) {
    // The server's own phrase is not what the text shows.
    server.set_rule("/status", {{"status", c.status}, {"body", "<html>oops</html>"}});
    Result<std::string> result = get(server.url("/status"), options());
    ASSERT_FALSE(result) << c.status;
    EXPECT_EQ(result.error().text(), "http: " + c.text + server.url("/status") + ")");
  }
  // A success without a body gives an empty string, not an error.
  server.set_rule("/status", {{"status", 204}});
  EXPECT_EQ(get(server.url("/status"), options()).value(), "");
  // A 3xx without a Location is not followed: its body is the answer.
  server.set_rule("/status", {{"status", 302}, {"body", "kept"}});
  EXPECT_EQ(get(server.url("/status"), options()).value(), "kept");
}

TEST_F(HttpClientTest, FollowsUpToTenRedirectsAndNamesTheFinalAddress) {
  DownloadServer server;
  server.put_file("/end", "arrived");
  const int statuses[] = {301, 302, 303, 307, 308};
  // Sets /hop0 to /hop10, with the last leading to /end. From /hop1 on, each of the five statuses
  // comes up twice, and Location is absolute on odd hops and relative on even ones, so both forms
  // are followed.
  for (int hop = 0; hop < 11; ++hop) {
    const std::string next = hop == 10 ? "/end" : "/hop" + std::to_string(hop + 1);
    server.set_rule(
        "/hop" + std::to_string(hop),
        {{"status", statuses[hop % 5]}, {"redirect", hop % 2 ? server.url(next) : next}});
  }
  // /hop1 … /hop10 → /end is ten redirects; /hop0 is one too many.
  EXPECT_EQ(get(server.url("/hop1"), options()).value(), "arrived");
  // The ten allowed redirects lead from /hop0 to /hop10. The redirect there would be the eleventh,
  // so the error names /hop10 and not the address first asked for.
  Result<std::string> too_many = get(server.url("/hop0"), options());
  EXPECT_EQ(error_text(too_many),
            "http: error following redirect for url (" + server.url("/hop10") + ")");

  // The failing status belongs to the target, so the text names /missing.
  server.set_rule("/gone-away", {{"redirect", "/missing"}});
  EXPECT_EQ(
      error_text(get(server.url("/gone-away"), options())),
      "http: HTTP status client error (404 Not Found) for url (" + server.url("/missing") + ")");
  // A target with an unusable scheme is a redirect error and names the address that sent the
  // redirect, not the target.
  server.set_rule("/to-ftp", {{"redirect", "ftp://127.0.0.1/file"}});
  EXPECT_EQ(error_text(get(server.url("/to-ftp"), options())),
            "http: error following redirect for url (" + server.url("/to-ftp") + ")");
}

TEST_F(HttpClientTest, RejectsUnusableAddressesBeforeAnyTraffic) {
  // Covers a wrong scheme, text that is no address, an empty string, a path without a host, http
  // without a host, and a local file.
  for (const std::string url : {"ftp://127.0.0.1/catalogue.json", "not an address", "",
                                "/updater/manifest.json", "http://", "file:///etc/passwd"}) {
    Result<std::string> result = get(url, options());
    ASSERT_FALSE(result) << url;
    // Only the start is compared; the detail that follows may differ from one address to the next.
    EXPECT_TRUE(result.error().text().starts_with("http: builder error")) << result.error().text();
  }
}

TEST(LoopbackHost, IsOnlyThisComputerItself) {
  for (const char* host : {"localhost", "127.0.0.1", "127.255.3.4", "[::1]", "[0:0:0:0:0:0:0:1]",
                           "[::ffff:127.0.0.1]", "[::ffff:7f00:1]", "[::1%25lo]", "[0000:0::01]"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const char* host : {"",
                           "localhost.example",
                           "127.0.0.1.example",
                           "128.0.0.1",
                           "10.0.0.1",
                           "127.1",
                           "0x7f.0.0.1",
                           "127.00.0.1",
                           "127.0.0.1.",
                           "127.0.0.256",
                           "[::2]",
                           "::1",
                           "[::ffff:10.0.0.1]",
                           "0.0.0.0",
                           "[::]",
                           "[:::1]",
                           "[::1::]",
                           "[::1:]",
                           "[1:0:0:0:0:0:0:0:1]",
                           "[0:0:0:0:0:0:0:1::]",
                           "[::00001]"}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

TEST_F(HttpClientTest, RefusesPlainHttpToAnotherComputerOnEveryHop) {
  // Serves https, so that the redirects below lead from an encrypted address to a plain one.
  DownloadServer server({.https = true, .root = {}});
  env_.set("SSL_CERT_FILE", server.certificate().string());
  server.put_file("/here", "local");
  // The same ending follows both refusals; only the part before it tells a direct request from a
  // redirect.
  const std::string reason =
      ": plain http to downloads.example could be read and changed on its way; only https is "
      "allowed, except to this computer (127.0.0.1, ::1, localhost)";
  EXPECT_EQ(error_text(get("http://downloads.example/catalogue.json", options())),
            "http: refused url (http://downloads.example/catalogue.json)" + reason);
  // For a redirect the text names both ends, since the refused address is not the one the caller
  // asked for.
  server.set_rule("/away", {{"redirect", "http://downloads.example/p.zxp"}});
  EXPECT_EQ(error_text(get(server.url("/away"), options())),
            "http: refused redirect from " + server.url("/away") +
                " to url (http://downloads.example/p.zxp)" + reason);
  EXPECT_TRUE(server.requests_for("/p.zxp").empty());

  // Plain http to this computer stays allowed, also after a redirect from https.
  DownloadServer plain;
  plain.put_file("/here", "plain");
  server.set_rule("/down", {{"redirect", plain.url("/here")}});
  EXPECT_EQ(get(server.url("/down"), options()).value(), "plain");
  // The name localhost is let through as well as the numeric address.
  EXPECT_EQ(get("http://localhost:" + std::to_string(plain.port()) + "/here", options()).value(),
            "plain");
}

TEST_F(HttpClientTest, ReportsConnectionFailuresWithTheAddress) {
  // Declared outside the block so that it outlives the server. At the closing brace the server is
  // gone, and a connection to its port is refused.
  std::string url;
  {
    DownloadServer server;
    url = server.url("/updater/manifest.json");
  }
  EXPECT_EQ(error_text(get(url, options())), "http: error sending request for url (" + url +
                                                 "): the connection was refused (127.0.0.1)");
}

TEST_F(HttpClientTest, ReadsChunkedBodiesAndFailsOnCutOrStalledOnes) {
  DownloadServer server;
  // The thirteen characters leave in pieces of 4, 4, 4 and 1 and must come back as one body.
  server.set_rule(
      "/chunked",
      {{"body", "one two three"}, {"chunked", true}, {"slow", {{"bytes", 4}, {"interval_ms", 5}}}});
  EXPECT_EQ(get(server.url("/chunked"), options()).value(), "one two three");

  // The three bytes that did arrive are not returned as a short success. Only the start of the
  // text is compared, so the reason at its end stays open.
  server.set_rule("/cut", {{"body", "0123456789"}, {"drop_after", 3}});
  EXPECT_TRUE(
      error_text(get(server.url("/cut"), options()))
          .starts_with("http: error reading response body for url (" + server.url("/cut") + "): "));

  ClientOptions quick = options();
  // Keeps the two stalled requests below to about a second each.
  quick.stall_limit = std::chrono::seconds(1);
  server.set_rule("/silent", {{"stall", true}});
  EXPECT_EQ(error_text(get(server.url("/silent"), quick)),
            "http: error sending request for url (" + server.url("/silent") +
                "): the connection timed out (127.0.0.1)");
  // The stall comes after two bytes of body, so the failure is one of reading the body. A server
  // that stays silent from the start, as above, fails while the request is being sent.
  server.set_rule("/stuck", {{"body", "0123456789"}, {"stall_after", 2}});
  EXPECT_EQ(error_text(get(server.url("/stuck"), quick)),
            "http: error reading response body for url (" + server.url("/stuck") +
                "): no data received for 1 s");

  // Slow is not stalled: a byte every 1.2 s passes a 3 s limit.
  ClientOptions patient = options();
  patient.stall_limit = std::chrono::seconds(3);
  // Four bytes with 1.2 s between them take at least 3.6 s, longer than the limit as a whole. The
  // limit therefore has to count the silence between bytes and not the length of the download.
  server.set_rule("/trickle", {{"body", "abcd"}, {"slow", {{"bytes", 1}, {"interval_ms", 1200}}}});
  EXPECT_EQ(error_text(get(server.url("/trickle"), patient)), "(succeeded: abcd)");
}

// Keeps each head and joins the chunks, so tests can check both the content and how it was cut up.
// It can also fail on purpose after a set number of chunks.
class Recorder : public StreamReceiver {
 public:
  Result<void> on_head(const ResponseHead& head) override {
    heads.push_back(head);
    return {};
  }
  Result<void> on_chunk(std::string_view chunk) override {
    body.append(chunk);
    ++chunks;
    // The chunk is stored and counted before this check, so with a limit of 1 the first chunk is
    // kept and its call returns the error.
    if (stop_after && chunks >= *stop_after)
      return CommandError::cancelled();
    return {};
  }
  std::vector<ResponseHead> heads;
  std::string body;
  int chunks = 0;
  // Without a value the receiver never stops the download.
  std::optional<int> stop_after;
};

TEST_F(HttpClientTest, StreamsTheFinalResponseOnlyAndStopsWhenTheReceiverFails) {
  DownloadServer server;
  // Too large for one chunk: at 16 KiB or less apiece, 300000 bytes need at least 19, so stopping
  // after the first one really cuts the download short.
  const std::string big(300000, 'x');
  server.put_file("/big.zxp", big);
  server.set_rule("/redirect", {{"redirect", "/big.zxp"}, {"body", "redirect body"}});
  Recorder whole;
  ASSERT_TRUE(get_streamed(server.url("/redirect"), options(), whole));
  // One head means that the redirect's own head was held back, and the body check below shows the
  // same for its "redirect body".
  ASSERT_EQ(whole.heads.size(), 1u);
  EXPECT_EQ(whole.heads[0].status, 200);
  EXPECT_EQ(whole.heads[0].content_length, big.size());
  EXPECT_EQ(whole.body, big);

  server.set_rule("/chunked", {{"body", "abc"}, {"chunked", true}});
  Recorder chunked;
  ASSERT_TRUE(get_streamed(server.url("/chunked"), options(), chunked));
  // A chunked response does not announce its length, so a receiver must be ready for a missing
  // value.
  EXPECT_EQ(chunked.heads.at(0).content_length, std::nullopt);

  Recorder stopping;
  stopping.stop_after = 1;
  Result<void> stopped = get_streamed(server.url("/big.zxp"), options(), stopping);
  ASSERT_FALSE(stopped);
  // The receiver's own error comes back unchanged, not wrapped as a transport failure.
  EXPECT_EQ(stopped.error(), CommandError::cancelled());
  // No further chunk is delivered once the receiver has failed.
  EXPECT_EQ(stopping.chunks, 1);

  Recorder refused;
  server.set_rule("/missing", {{"status", 404}});
  // A failing status ends the call before the receiver hears of the response at all.
  EXPECT_FALSE(get_streamed(server.url("/missing"), options(), refused));
  EXPECT_TRUE(refused.heads.empty());
}

TEST_F(HttpClientTest, HandsOnLargeChunksWhenAReceiveBufferIsSet) {
  DownloadServer server;
  std::string big(8 << 20, '\0');
  // The bytes run 0, 138, 25 and so on and repeat every 251 places. That length does not divide
  // the chunk sizes, which are powers of two, so a chunk that is lost, doubled or out of place
  // changes the body.
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7919 % 251);
  server.put_file("/big.zxp", big);

  // Without a buffer every piece libcurl hands over (at most 16 KiB) is a chunk of its own.
  Recorder small;
  ASSERT_TRUE(get_streamed(server.url("/big.zxp"), options(), small));
  EXPECT_EQ(small.body, big);
  // 8 MiB in pieces of at most 16 KiB makes at least 512 chunks.
  EXPECT_GE(small.chunks, 512);

  // With a 512 KiB buffer the same body arrives in far fewer chunks, none of them larger.
  ClientOptions buffered = options();
  buffered.receive_buffer = 512 << 10;
  Recorder large;
  ASSERT_TRUE(get_streamed(server.url("/big.zxp"), buffered, large));
  EXPECT_EQ(large.body, big);
  // 128 chunks would mean 64 KiB on average, so the buffer has to gather several pieces without
  // being full each time.
  EXPECT_LE(large.chunks, 128);
  // 8 MiB divided by 512 KiB is 16; fewer chunks would mean that one was larger than the buffer.
  EXPECT_GE(large.chunks, 16);
}

TEST_F(HttpClientTest, TrustsOnlyTheBundleNamedBySslCertFile) {
  DownloadServer server(DownloadServerConfig{.https = true});
  server.put_file("/secure.json", "{}");
  const std::string url = server.url("/secure.json");

  // The server's certificate is self-signed, so naming it as the bundle is enough for the client
  // to accept it.
  env_.set("SSL_CERT_FILE", server.certificate().string());
  EXPECT_EQ(get(url, options()).value(), "{}");

  // Without the variable the system's trust decides (on Windows its certificate store), which
  // does not know a self-signed certificate; a bundle without it does not either.
  env_.unset("SSL_CERT_FILE");
  EXPECT_EQ(error_text(get(url, options())),
            "http: error sending request for url (" + url +
                "): the server's certificate is not trusted (127.0.0.1)");
  // A bundle that is present but lacks this certificate must lead to the same refusal as no bundle
  // at all.
  env_.set("SSL_CERT_FILE", kSystemBundle);
  EXPECT_EQ(error_text(get(url, options())),
            "http: error sending request for url (" + url +
                "): the server's certificate is not trusted (127.0.0.1)");
}

TEST_F(HttpClientTest, RefusesATrustedCertificateMadeOutToAnotherName) {
  DownloadServer server(DownloadServerConfig{.https = true, .certificate_name = "other.example"});
  server.put_file("/secure.json", "{}");
  const std::string url = server.url("/secure.json");
  // Puts the certificate in the bundle, which leaves the name as the only reason to refuse it. The
  // text is the same as for an unknown certificate.
  env_.set("SSL_CERT_FILE", server.certificate().string());
  EXPECT_EQ(error_text(get(url, options())),
            "http: error sending request for url (" + url +
                "): the server's certificate is not trusted (127.0.0.1)");
}

#ifdef _WIN32
// Without SSL_CERT_FILE the Windows certificate store is the trust. Wine builds its root store from
// the Linux machine's bundle, so tests/win32/machine_trust.sh runs this case with a test authority
// added to that bundle (in a mount namespace of its own) and names the authority's server
// certificate in KORVALE_MACHINE_CA.
TEST_F(HttpClientTest, TrustsTheWindowsCertificateStoreUnlessSslCertFileIsSet) {
  const auto authority = platform::environment("KORVALE_MACHINE_CA");
  // An ordinary run has no test authority in the machine's store, so the case is skipped and does
  // not fail.
  if (!authority)
    GTEST_SKIP() << "run by tests/win32/machine_trust.sh, which gives the machine a test authority";
  DownloadServer server(
      DownloadServerConfig{.https = true, .certificate_folder = utf8_path(*authority)});
  server.put_file("/secure.json", "{}");
  const std::string url = server.url("/secure.json");
  // The fixture clears only the proxy variables, so a value from the surrounding environment has
  // to be removed here for the store to decide.
  env_.unset("SSL_CERT_FILE");
  EXPECT_EQ(error_text(get(url, options())), "(succeeded: {})");
  // SSL_CERT_FILE replaces the store: a bundle without the authority refuses the server.
  env_.set("SSL_CERT_FILE", *authority + "\\unrelated.pem");
  EXPECT_EQ(error_text(get(url, options())),
            "http: error sending request for url (" + url +
                "): the server's certificate is not trusted (127.0.0.1)");
}
#endif

TEST_F(HttpClientTest, HonoursProxyVariablesAndNoProxyForOtherComputers) {
  DownloadServer proxy;
  // An https address elsewhere goes through the proxy as a tunnel (which this proxy refuses).
  const std::string elsewhere = "https://downloads.example/via/proxy.zxp";
  // A tunnel request names only host and port. 443 is the default port of https, and the path of
  // the address does not appear.
  const std::string tunnel = "downloads.example:443";

  for (const char* name : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY"}) {
    // Lives inside the loop so that each variable is tried on its own.
    test::ScopedEnv scoped;
    scoped.set(name, proxy.base_url());
    EXPECT_EQ(error_text(get(elsewhere, options())),
              "http: error sending request for url (" + elsewhere +
                  "): the proxy refused the connection (downloads.example)")
        << name;
  }
  // One tunnel attempt for each name. This check has to stop the test on failure, because the
  // lines below index into the list.
  ASSERT_EQ(proxy.requests().size(), 3u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[0].path, tunnel);

  env_.set("HTTPS_PROXY", proxy.base_url());
  // The exception outweighs HTTPS_PROXY. The client then looks the host up itself, and names under
  // .example are reserved and do not resolve, so the changed error text shows that the direct
  // route was taken.
  env_.set("NO_PROXY", "downloads.example");
  EXPECT_EQ(error_text(get(elsewhere, options())),
            "http: error sending request for url (" + elsewhere +
                "): the name did not resolve (downloads.example)");
  // Still the three requests from the loop.
  EXPECT_EQ(proxy.requests().size(), 3u);
}

TEST_F(HttpClientTest, NeverSendsARequestToThisComputerThroughAProxy) {
  DownloadServer proxy;
  DownloadServer server;
  server.put_file("/local.txt", "local");
  // The fixture has removed NO_PROXY, so nothing in the environment exempts this computer; the
  // exemption has to come from the client.
  for (const char* name : {"HTTP_PROXY", "http_proxy", "ALL_PROXY"})
    env_.set(name, proxy.base_url());
  for (const std::string& host : {std::string("127.0.0.1"), std::string("localhost")}) {
    const std::string url = "http://" + host + ":" + std::to_string(server.port()) + "/local.txt";
    EXPECT_EQ(error_text(get(url, options())), "(succeeded: local)") << host;
  }
  EXPECT_TRUE(proxy.requests().empty());
}

#ifdef _WIN32
// The journal's lines while a test runs: the proxy each request took.
class JournalCapture {
 public:
  // The lines are static and outlast any one capture, so what an earlier test left is cleared
  // before the writer is installed.
  JournalCapture() {
    lines().clear();
    set_journal_writer(&record);
  }
  // Ends the recording, so that journal lines from later tests no longer reach the shared list.
  ~JournalCapture() { set_journal_writer(nullptr); }
  // The writer is shared by the whole process. A copy going out of scope would remove it while the
  // first capture is still in use.
  JournalCapture(const JournalCapture&) = delete;
  JournalCapture& operator=(const JournalCapture&) = delete;

  // Returns a copy made under the lock, so the caller can read it while record goes on adding
  // lines.
  std::vector<std::string> taken() const {
    const std::lock_guard lock(mutex());
    return lines();
  }

 private:
  // Static because record is a static member and has no object whose list it could use. The list
  // is built on first use.
  static std::vector<std::string>& lines() {
    static std::vector<std::string> kept;
    return kept;
  }
  static std::mutex& mutex() {
    static std::mutex guard;
    return guard;
  }
  // The view does not own its characters, so each line is copied into a string of its own. The
  // lock covers requests that write from several threads.
  static void record(std::string_view line) {
    const std::lock_guard lock(mutex());
    lines().emplace_back(line);
  }
};

// The user's proxy settings as the Internet options keep them, the value WinHTTP reads, for as
// long as the value lives; the earlier value is put back at the end.
class UserProxySettings {
 public:
  // An empty text or false leaves that setting off, and encode works out the flags from this. A
  // test names only the fields it needs.
  struct Fields {
    bool auto_detect = false;
    std::string script_url{};
    std::string proxies{};
    std::string bypass{};
  };

  // Reads the present value before it writes the new one; in the other order the user's setting
  // would be lost.
  explicit UserProxySettings(const Fields& fields) {
    std::vector<BYTE> earlier(4096);
    // Goes in as the room in the buffer and comes back as the number of bytes read.
    DWORD size = static_cast<DWORD>(earlier.size());
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_BINARY, nullptr, earlier.data(),
                     &size) == ERROR_SUCCESS) {
      // Cuts off the unused part of the buffer, so that the destructor writes back exactly the
      // bytes that were there.
      earlier.resize(size);
      // Filled only after a successful read, which is how the destructor knows whether to write a
      // value back or delete the test's own.
      earlier_ = std::move(earlier);
    }
    write(encode(fields));
  }
  ~UserProxySettings() {
    if (earlier_)
      write(*earlier_);
    else
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
  }
  // A copy would put the earlier value back when it went out of scope, while the test still needs
  // its own.
  UserProxySettings(const UserProxySettings&) = delete;
  UserProxySettings& operator=(const UserProxySettings&) = delete;

 private:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  static constexpr const wchar_t* kValue = L"DefaultConnectionSettings";

  // The value's layout: a version, a change counter, the flags (1 direct, 2 fixed proxies,
  // 4 configuration script, 8 detection), then the proxies, the bypass list and the script's
  // address, each a 32-bit length followed by that many narrow characters.
  static std::vector<BYTE> encode(const Fields& fields) {
    std::vector<BYTE> bytes;
    // Appends the four bytes as they lie in memory, which on Windows means the lowest byte first.
    const auto put = [&](DWORD number) {
      const auto* raw = reinterpret_cast<const BYTE*>(&number);
      bytes.insert(bytes.end(), raw, raw + sizeof number);
    };
    // The text has no terminating zero; its length comes first. An empty text is therefore just
    // four zero bytes.
    const auto put_text = [&](const std::string& text) {
      put(static_cast<DWORD>(text.size()));
      bytes.insert(bytes.end(), text.begin(), text.end());
    };
    // The direct flag is always set and the others are added to it: a script alone gives 1 + 4 =
    // 5, and a script with fixed proxies gives 1 + 2 + 4 = 7.
    const DWORD flags = 1 | (fields.proxies.empty() ? 0 : 2) | (fields.script_url.empty() ? 0 : 4) |
                        (fields.auto_detect ? 8 : 0);
    put(0x46);
    // Raised before use, so the first value written carries 0x101 and each later one a higher
    // number.
    put(++counter_);
    put(flags);
    // The layout fixes this order, which differs from the order in Fields. As each text is found
    // by the lengths before it, swapping two calls would give the wrong meaning to both.
    put_text(fields.proxies);
    put_text(fields.bypass);
    put_text(fields.script_url);
    bytes.resize(bytes.size() + 32, 0);
    return bytes;
  }

  // A fatal assertion returns from its function and so needs one that returns void; it could not
  // stand in the constructor or destructor themselves. A failure here marks the test as failed,
  // but the caller carries on.
  static void write(const std::vector<BYTE>& bytes) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_BINARY, bytes.data(),
                              static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }

  // Shared by all objects of the class, so the number keeps rising from one test to the next
  // within a run.
  static inline DWORD counter_ = 0x100;
  std::optional<std::vector<BYTE>> earlier_;
};

// Without proxy variables the user's settings decide: an automatic configuration script (served
// here on this computer) that names a proxy for one host and DIRECT for the others; and the log
// says which proxy each host took.
TEST_F(HttpClientTest, TakesTheProxyTheUsersConfigurationScriptNames) {
  DownloadServer proxy;
  DownloadServer scripts;
  // The script sends one host to the proxy's port, which is known only at run time, and answers
  // DIRECT for the rest.
  scripts.put_file("/proxy.pac",
                   "function FindProxyForURL(url, host) {\n"
                   "  if (host == \"downloads.example\")\n"
                   "    return \"PROXY 127.0.0.1:" +
                       std::to_string(proxy.port()) +
                       "\";\n"
                       "  return \"DIRECT\";\n"
                       "}\n");
  const JournalCapture journal;
  // Has to be a named object: a temporary would put the earlier settings back at the end of this
  // line, before any request is made.
  const UserProxySettings settings({.script_url = scripts.url("/proxy.pac")});
  const std::string proxied = "https://downloads.example/via/proxy.zxp";
  EXPECT_EQ(error_text(get(proxied, options())),
            "http: error sending request for url (" + proxied +
                "): the proxy refused the connection (downloads.example)");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[0].path, "downloads.example:443");
  // Asks only that the script was fetched, not how often.
  EXPECT_FALSE(scripts.requests_for("/proxy.pac").empty());

  // The script answers DIRECT for this host, so the client looks the name up itself and fails
  // there instead of at the proxy.
  const std::string direct = "https://direct.example/file.zxp";
  EXPECT_EQ(error_text(get(direct, options())), "http: error sending request for url (" + direct +
                                                    "): the name did not resolve (direct.example)");
  EXPECT_EQ(proxy.requests().size(), 1u);
  const std::string script = "the automatic configuration script " + scripts.url("/proxy.pac");
  // Compares the whole list, so each of the two requests must write exactly one line, in the order
  // in which they were made.
  EXPECT_EQ(journal.taken(),
            (std::vector<std::string>{
                "proxy for downloads.example: http://127.0.0.1:" + std::to_string(proxy.port()) +
                    " (" + script + ")",
                "proxy for direct.example: none (" + script + " answered DIRECT)"}));

  // The proxy variables, when any is set, decide instead.
  env_.set("NO_PROXY", "elsewhere.example");
  EXPECT_EQ(error_text(get(proxied, options())),
            "http: error sending request for url (" + proxied +
                "): the name did not resolve (downloads.example)");
  EXPECT_EQ(proxy.requests().size(), 1u);
}

// The fixed proxy of the user's settings, with its bypass list; a script that cannot be fetched
// leaves the choice to them.
TEST_F(HttpClientTest, TakesTheUsersFixedProxyUnlessTheHostIsBypassed) {
  DownloadServer proxy;
  DownloadServer scripts;
  const JournalCapture journal;
  // The scripts server has no such file, so fetching the script fails. Fixed proxies are given as
  // well, and they take over.
  const UserProxySettings settings({.script_url = scripts.url("/missing.pac"),
                                    .proxies = "127.0.0.1:" + std::to_string(proxy.port()),
                                    .bypass = "*.internal.example;<local>"});
  const std::string proxied = "https://downloads.example/pkg.zxp";
  EXPECT_EQ(error_text(get(proxied, options())),
            "http: error sending request for url (" + proxied +
                "): the proxy refused the connection (downloads.example)");
  // Matches *.internal.example in the bypass list, so the request avoids the proxy and fails on
  // the name instead.
  const std::string bypassed = "https://files.internal.example/pkg.zxp";
  EXPECT_EQ(error_text(get(bypassed, options())),
            "http: error sending request for url (" + bypassed +
                "): the name did not resolve (files.internal.example)");
  // Only the first host reached the proxy.
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].path, "downloads.example:443");
  const auto lines = journal.taken();
  ASSERT_EQ(lines.size(), 2u);
  // Only the beginning and the end of the line are compared; the reason for the script's failure
  // stands between them and is left open.
  EXPECT_TRUE(lines[0].starts_with(
      "proxy for downloads.example: http://127.0.0.1:" + std::to_string(proxy.port()) +
      " (the automatic configuration script " + scripts.url("/missing.pac") + " failed: "))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with("; the system's fixed proxy setting)")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("proxy for files.internal.example: none (")) << lines[1];
  // The note about the failed script comes first here too, and the end says why no proxy was
  // taken.
  EXPECT_TRUE(lines[1].ends_with("; on the system's bypass list)")) << lines[1];
}

// A TLS-inspecting proxy answers https requests itself with a certificate for the requested host
// from its own authority; with that authority in the Windows store (tests/win32/machine_trust.sh
// gives the machine one) the requests go through, and a bundle without it refuses them.
TEST_F(HttpClientTest, TrustsTheWindowsCertificateStoreThroughAnInspectingProxy) {
  const auto authority = platform::environment("KORVALE_MACHINE_CA");
  if (!authority)
    GTEST_SKIP() << "run by tests/win32/machine_trust.sh, which gives the machine a test authority";
  DownloadServer proxy(DownloadServerConfig{.intercept_certificate_folder = utf8_path(*authority)});
  // The file is put on the proxy itself, which answers for downloads.example; no server of that
  // name is needed.
  proxy.put_file("/updater/manifest.json", "{\"inspected\":true}");
  const UserProxySettings settings({.proxies = "127.0.0.1:" + std::to_string(proxy.port())});
  const std::string url = "https://downloads.example/updater/manifest.json";
  // The store has to decide here, so a bundle named by the surrounding environment must not take
  // its place.
  env_.unset("SSL_CERT_FILE");
  EXPECT_EQ(error_text(get(url, options())), "(succeeded: {\"inspected\":true})");
  const auto requests = proxy.requests();
  // The tunnel request and the GET sent inside it are recorded by the same server, one after the
  // other.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "CONNECT");
  EXPECT_EQ(requests[0].path, "downloads.example:443");
  EXPECT_EQ(requests[1].path, "/updater/manifest.json");
  EXPECT_EQ(requests[1].header("User-Agent"), "Probe/1.0");
  env_.set("SSL_CERT_FILE", *authority + "\\unrelated.pem");
  EXPECT_EQ(error_text(get(url, options())),
            "http: error sending request for url (" + url +
                "): the server's certificate is not trusted (downloads.example)");
}
#endif

}  // namespace
}  // namespace korvale::net
