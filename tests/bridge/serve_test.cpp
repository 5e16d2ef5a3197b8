/*
 * Starts the launcher's serve process on a temporary prefix or folder and checks from outside how
 * it answers HTTP requests: who may call, how large a body may be, what the commands return, which
 * port is used. Each test creates its prefix or folder before the ServeProcess, so the process
 * object is destroyed first. That object supplies the port and the token of its own start, and
 * ordinary requests go through its helpers. Where a request has to stop after its head,
 * answer_to_head speaks over a raw socket instead. The platform branches give the sockets one set
 * of names, which BusyPort also uses.
 */
#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <httplib.h>

#include <fmt/format.h>

#include "build_config.h"
#include "common/text.h"
#include "platform/platform.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

using test::ServeConfig;
using test::ServeProcess;
using test::WinePrefix;

// NO_COLOR asks for plain output: colour codes inside the start line would break the search for it
// as one piece of text. The prefix travels as path text, so the caller's WinePrefix has to stay
// alive as long as the process.
ServeConfig with_prefix(const WinePrefix& prefix, std::vector<std::string> args = {}) {
  return {std::move(args), {{"WINEPREFIX", prefix.path().string()}, {"NO_COLOR", "1"}}};
}

#ifdef _WIN32
using Socket = SOCKET;
void close_socket(Socket socket) {
  ::closesocket(socket);
}
// A receive limit of 30 s (Winsock takes milliseconds); Winsock is started by the cpp-httplib
// clients of the same test program.
void limit_receive(Socket socket) {
  const DWORD limit = 30'000;
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
               sizeof limit);
}
// Winsock raises no SIGPIPE on a closed connection, so sending needs no flag here.
constexpr int kSendFlags = 0;
#else
using Socket = int;
void close_socket(Socket socket) {
  ::close(socket);
}
void limit_receive(Socket socket) {
  // Seconds and microseconds, so this is the same 30 s as in the Windows branch.
  const timeval limit{30, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}
// The server may answer and close while a long head is still being sent. Without this flag the
// SIGPIPE would end the whole test program; with it send fails and the caller sees status 0.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// Sends `request` on a fresh connection and nothing after it, and reads the answer: its status
// and body (up to its Content-Length, or to the end of the connection).
test::HttpAnswer answer_to_head(int port, const std::string& request) {
  const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Set before the exchange, so that a server still waiting for the undeclared end of a body makes
  // recv fail after 30 s and the test fails instead of hanging.
  limit_receive(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // INADDR_LOOPBACK is a number in host byte order, while the address structure wants network
  // order, as for the port above.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string received;
  // A failed connect or a short send skips the reading, which leaves `received` empty and gives
  // status 0 below.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), static_cast<int>(request.size()), kSendFlags) ==
          static_cast<int>(request.size())) {
    char buffer[4096];
    // recv gives 0 at the end of the connection and a negative value on an error or time-out; both
    // end the loop with what has come so far.
    for (int got; (got = static_cast<int>(::recv(fd, buffer, sizeof buffer, 0))) > 0;) {
      received.append(buffer, static_cast<size_t>(got));
      const size_t head_end = received.find("\r\n\r\n");
      const size_t length_at = received.find("Content-Length: ");
      // Without the header length_at is npos, which is not below head_end, so reading goes on to
      // the end of the connection. With it, a head ending at 100 and a length of 13
      // ("unauthorized\n") stop the loop at 100 + 4 + 13 = 117 bytes. The 16 skips the header's
      // name, colon and space.
      if (head_end != std::string::npos && length_at < head_end &&
          received.size() >= head_end + 4 + std::stoul(received.substr(length_at + 16))) {
        break;
      }
    }
  }
  close_socket(fd);
  const size_t head_end = received.find("\r\n\r\n");
  // Status 0 matches no expected status, and the raw bytes stay in the body to show in the failure
  // message.
  if (!received.starts_with("HTTP/1.1 ") || head_end == std::string::npos)
    return {0, received};
  // "HTTP/1.1 " has 9 characters, so the three digits of the status start at index 9; the 4 skips
  // the blank line after the head.
  return {std::stoi(received.substr(9, 3)), received.substr(head_end + 4)};
}

TEST(Serve, PrintsTheStartLineAndAListeningLineWithALongToken) {
  WinePrefix prefix;
  ServeProcess serve(with_prefix(prefix));
  EXPECT_GE(serve.token().size(), 32u);
  EXPECT_NE(serve.output().find(fmt::format(
                "INFO korvale_plugin_launcher_lib: Korvale Plugin Launcher v{} starting",
                build::version())),
            std::string::npos)
      << serve.output();
  // Starts while the first process still runs on the same prefix, so a token stored in the prefix
  // and reused would show up as an equal one.
  ServeProcess second(with_prefix(prefix));
  EXPECT_NE(serve.token(), second.token());
}

TEST(Serve, RefusesCallsWithoutTheTokenOrFromAnotherHost) {
  WinePrefix prefix;
  ServeProcess serve(with_prefix(prefix));
  const std::string host = "127.0.0.1:" + std::to_string(serve.port());
  EXPECT_EQ(serve.post("/ipc/recommended_install_dir", "{}", {}).status, 401);
  EXPECT_EQ(serve.post("/ipc/recommended_install_dir", "{}", {{"X-Korvale-Token", "0123"}}).status,
            401);
  EXPECT_EQ(serve.get("/ipc/events?token=wrong").status, 401);
  // The token is right here, so 403 can only come from the Host: one check does not make up for
  // the other.
  EXPECT_EQ(serve
                .post("/ipc/recommended_install_dir", "{}",
                      {{"X-Korvale-Token", serve.token()}, {"Host", "evil.example:80"}})
                .status,
            403);
  // The Host rule covers the page as well as the commands under /ipc/.
  EXPECT_EQ(serve.get("/", {{"Host", "attacker.example"}}).status, 403);
  EXPECT_EQ(serve
                .post("/ipc/recommended_install_dir", "{}",
                      {{"X-Korvale-Token", serve.token()},
                       {"Host", "localhost:" + std::to_string(serve.port())}})
                .status,
            200);
  // The token passes, so the 400 is about the body: a command wants a JSON object, and a list,
  // null, empty text or plain text is refused.
  for (const char* body : {"[]", "not json", "", "null"}) {
    EXPECT_EQ(serve.post("/ipc/recommended_install_dir", body, {{"X-Korvale-Token", serve.token()}})
                  .status,
              400)
        << body;
  }
  (void)host;
}

// The gate reads nothing of a body before the Host and the token pass, and no more than 1 MiB
// after: each request below declares a large body but sends none, so an answer that waited for
// the body would come only after the read time-out, and with another status.
TEST(Serve, ChecksHostAndTokenBeforeTheBodyAndCapsTheBody) {
  WinePrefix prefix;
  ServeProcess serve(with_prefix(prefix));
  const std::string host = "127.0.0.1:" + std::to_string(serve.port());
  const std::string too_long = "payload too large: a request body may hold at most 1 MiB\n";
  // 104857600 is 100 MiB and 1048577 is one byte over 1 MiB. The first two rows exceed the cap
  // too, yet expect 401 and 403, which shows that the cap is looked at last. The last row has no
  // body at all: its 102400 bytes of padding alone take the head past 64 KiB.
  const struct {
    const char* name;
    std::string request;
    int status;
    std::string body;
  } heads[] = {
      {"wrong token",
       "POST /ipc/list_installed_plugins HTTP/1.1\r\nHost: " + host +
           "\r\nX-Korvale-Token: 0123\r\nContent-Length: 104857600\r\n\r\n",
       401, "unauthorized\n"},
      {"foreign host",
       "POST /ipc/list_installed_plugins HTTP/1.1\r\nHost: evil.example\r\n"
       "X-Korvale-Token: " +
           serve.token() + "\r\nContent-Length: 104857600\r\n\r\n",
       403, "forbidden: unknown Host\n"},
      {"body over 1 MiB",
       "POST /ipc/list_installed_plugins HTTP/1.1\r\nHost: " + host +
           "\r\nX-Korvale-Token: " + serve.token() + "\r\nContent-Length: 1048577\r\n\r\n",
       413, too_long},
      {"page file with a body",
       "GET /index.html HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 104857600\r\n\r\n", 413,
       too_long},
      {"head over 64 KiB",
       "GET /index.html HTTP/1.1\r\nHost: " + host +
           "\r\nX-Padding: " + std::string(100 * 1024, 'x') + "\r\n\r\n",
       400, ""},
  };
  for (const auto& head : heads) {
    const test::HttpAnswer answer = answer_to_head(serve.port(), head.request);
    EXPECT_EQ(answer.status, head.status) << head.name;
    EXPECT_EQ(answer.body, head.body) << head.name;
  }

  // Bodies sent whole: over the cap at once or in chunks, and just at the cap.
  const std::map<std::string, std::string> token{{"X-Korvale-Token", serve.token()}};
  // Spaces are no JSON document, so 413 instead of 400 also shows that the size is judged before
  // the content.
  const test::HttpAnswer whole =
      serve.post("/ipc/list_installed_plugins", std::string(2 * 1024 * 1024, ' '), token);
  EXPECT_EQ(whole.status, 413);
  EXPECT_EQ(whole.body, too_long);

  // A chunked body declares no length, so the server can find the excess only by counting what
  // arrives. Of the 64 chunks of 32 KiB, 2 MiB together, the first 32 fill the cap exactly and the
  // 33rd passes it.
  httplib::Client client("127.0.0.1", serve.port());
  size_t chunks_left = 64;
  const auto chunked = client.Post(
      "/ipc/list_installed_plugins", httplib::Headers(token.begin(), token.end()),
      [&](size_t, httplib::DataSink& sink) {
        const std::string chunk(32 * 1024, ' ');
        // Calls that find 64 down to 1 write a chunk; the one that finds 0 ends the body through
        // done().
        if (chunks_left-- > 0)
          return sink.write(chunk.data(), chunk.size());
        sink.done();
        return true;
      },
      "application/json");
  ASSERT_TRUE(chunked) << httplib::to_string(chunked.error());
  EXPECT_EQ(chunked->status, 413);
  EXPECT_EQ(chunked->body, too_long);

  // The JSON around the padding takes 10 bytes, so 1048566 bytes of padding make a body of exactly
  // 1048576. The cap is inclusive, and the unknown member "pad" does not disturb the command.
  const std::string padding(1024 * 1024 - std::string(R"({"pad":""})").size(), 'x');
  const test::HttpAnswer at_cap =
      serve.post("/ipc/list_installed_plugins", R"({"pad":")" + padding + R"("})", token);
  EXPECT_EQ(at_cap.status, 200);
  EXPECT_EQ(at_cap.json(), (Json{{"ok", true}, {"value", Json::array()}}));
}

TEST(Serve, UnknownAndCaseChangedNamesAreNotFound) {
  WinePrefix prefix;
  ServeProcess serve(with_prefix(prefix));
  // Names are compared with their case, and the error repeats the name as it was sent.
  for (const std::string name : {"Recommended_install_dir", "RECOMMENDED_INSTALL_DIR", "launch"}) {
    EXPECT_EQ(serve.invoke(name),
              (Json{{"ok", false}, {"error", "Command " + name + " not found"}}));
  }
}

TEST(Serve, RecommendedInstallDirAnswersByScope) {
  WinePrefix prefix;
  ServeProcess serve(with_prefix(prefix));
  const Json user{{"ok", true}, {"value", path_text(prefix.user_extensions())}};
  // A missing scope, a null one and "user" mean the same, and unknown arguments are ignored.
  EXPECT_EQ(serve.invoke("recommended_install_dir", Json::object()), user);
  EXPECT_EQ(serve.invoke("recommended_install_dir", {{"scope", nullptr}}), user);
  EXPECT_EQ(serve.invoke("recommended_install_dir", {{"scope", "user"}, {"extra", 1}}), user);
  // Asking for the folder must not create it.
  EXPECT_FALSE(std::filesystem::exists(prefix.user_extensions()));

  const Json system = serve.invoke("recommended_install_dir", {{"scope", "system"}});
  EXPECT_EQ(system["ok"], true);
#ifdef _WIN32
  EXPECT_EQ(system["value"],
            *platform::environment("CommonProgramFiles(x86)") + "\\Adobe\\CEP\\extensions");
#else
  // Only the end is compared, since the beginning depends on where the prefix lies.
  EXPECT_TRUE(system["value"].get<std::string>().ends_with("Common Files/Adobe/CEP/extensions"))
      << system;
#endif

  // A scope in the wrong case is an error and does not fall back to the user folder.
  EXPECT_EQ(serve.invoke("recommended_install_dir", {{"scope", "System"}}),
            (Json{{"ok", false},
                  {"error",
                   "invalid args `scope` for command `recommended_install_dir`: unknown variant "
                   "`System`, expected `user` or `system`"}}));
}

TEST(Serve, NoUserFolderWithoutAPrefix) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows user always has a roaming folder";
#endif
  // An existing folder without any user in it: the process still starts, and only the command
  // reports the failure.
  test::TempDir empty;
  ServeProcess serve({{}, {{"WINEPREFIX", empty.path().string()}}});
  EXPECT_EQ(serve.invoke("recommended_install_dir"),
            (Json{{"ok", false}, {"error", "no CEP dir"}}));
}

TEST(Serve, ServesThePageFolderAndEndsCleanlyWhenAskedToStop) {
  WinePrefix prefix;
  test::TempDir ui;
  test::write_file(ui / "index.html", "<!doctype html><title>t</title>");
  ServeProcess serve(with_prefix(prefix, {"--ui", ui.path().string()}));
  const auto page = serve.get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><title>t</title>");
  EXPECT_EQ(serve.get("/missing.js").status, 404);
  // Used only where the exit code is checked, hence maybe_unused.
  [[maybe_unused]] const int status = serve.stop();
#ifndef _WIN32  // Wine gives a program whose output is a pipe no console, so no Ctrl-Break reaches
                // it
  EXPECT_EQ(test::exit_code(status), 0) << status;
#endif
}

// A listening socket on 127.0.0.1:`port` of another program, without any reuse option: the port
// is busy for everyone else while it lives.
class BusyPort {
 public:
  // A constructor has no return value, so a failed bind or listen is kept in listening_; a test
  // has to check it before relying on the busy port.
  explicit BusyPort(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 1) == 0;
  }
  ~BusyPort() { close_socket(fd_); }
  // The object owns its socket: a copy would close the same one twice.
  BusyPort(const BusyPort&) = delete;
  BusyPort& operator=(const BusyPort&) = delete;
  bool listening() const { return listening_; }

 private:
  Socket fd_;
  bool listening_ = false;
};

// A fixed --port keeps the page's origin from one start to the next; one that another program
// holds never stops the start: another port serves, and the listening line names it.
TEST(Serve, ListensOnAFixedPortAgainAndOnAnotherWhenItIsBusy) {
  WinePrefix prefix;
  int port = 0;
  {
    // Started without --port to learn a usable number; the block's end stops the process and frees
    // the port for the next start.
    ServeProcess first(with_prefix(prefix));
    port = first.port();
  }
  {
    ServeProcess again(with_prefix(prefix, {"--port", std::to_string(port)}));
    EXPECT_EQ(again.port(), port);
  }
  // Taken only after `again` has ended, and asserted, because with a free port the last start
  // would prove nothing.
  BusyPort busy(port);
  ASSERT_TRUE(busy.listening());
  ServeProcess moved(with_prefix(prefix, {"--port", std::to_string(port)}));
  EXPECT_NE(moved.port(), port);
  EXPECT_EQ(moved.invoke("recommended_install_dir")["ok"], true);
}

// The product's icon as the site icon, for the browser tab or window showing the page.
TEST(Serve, ServesTheProductIconAsTheSiteIcon) {
  WinePrefix prefix;
  ServeProcess serve(with_prefix(prefix));
  const auto icon = serve.get("/favicon.ico");
  // The expected text below is given its length, 4, as it would otherwise end at its first zero
  // byte.
  EXPECT_EQ(icon.status, 200);
  // An icon file: reserved 0, type 1 (icon), then its image count.
  EXPECT_EQ(icon.body.substr(0, 4), std::string("\0\0\1\0", 4));
}

}  // namespace
}  // namespace korvale
