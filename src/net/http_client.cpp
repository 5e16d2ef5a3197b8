#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "common/text.h"
#include "common/warnings.h"
#include "net/http_status.h"
#include "net/http_url.h"
#include "net/proxy_choice.h"
#include "net/transfer_failure.h"
#include "platform/platform.h"

namespace korvale::net {
namespace {

constexpr int kMaxRedirects = 10;

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// A variable's value (UTF-8, also on Windows); an empty value counts as unset.
std::optional<std::string> environment(const std::string& name) {
  auto value = platform::environment(name);
  if (!value || value->empty())
    return std::nullopt;
  return value;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request and its response as the libcurl callbacks see them.
struct Exchange {
  enum class Outcome { kPending, kRedirect, kStatusError, kAccepted };

  Exchange(StreamReceiver& target, std::chrono::seconds limit, size_t coalesce)
      : receiver(target), stall_limit(limit), coalesce_limit(coalesce) {}

  StreamReceiver& receiver;
  // A request fails when nothing at all arrives for this long, however slow it is otherwise.
  std::chrono::seconds stall_limit;
  std::chrono::steady_clock::time_point last_arrival = std::chrono::steady_clock::now();
  bool stalled = false;
  long status = 0;
  std::optional<std::uint64_t> content_length;
  std::optional<std::string> location;
  Outcome outcome = Outcome::kPending;
  std::optional<CommandError> receiver_error;
  // libcurl hands the body over in pieces of at most 16 KiB, however much one read brought. With
  // a receive buffer set, the pieces of one read are handed on as one chunk: gathered here and
  // passed on when libcurl next reports progress (after the read), when they fill the buffer, or
  // at the end of the body.
  size_t coalesce_limit = 0;
  std::string pending;

  // Decides what to do once a final (non-1xx) head is complete. False stops the transfer.
  bool on_head_complete() {
    if (is_followed_redirect(status) && location) {
      outcome = Outcome::kRedirect;
      return false;  // the redirect's own body is of no use
    }
    if (is_error_status(status)) {
      outcome = Outcome::kStatusError;
      return false;
    }
    outcome = Outcome::kAccepted;
    Result<void> accepted = receiver.on_head({status, content_length});
    if (!accepted) {
      receiver_error = std::move(accepted).error();
      return false;
    }
    return true;
  }

  bool on_header_line(std::string_view line) {
    last_arrival = std::chrono::steady_clock::now();
    if (outcome != Outcome::kPending)
      return true;  // trailers after a chunked body
    if (line.starts_with("HTTP/")) {
      // A new head: an interim 1xx or the next response after it.
      const size_t space = line.find(' ');
      status = space == std::string_view::npos ? 0 : std::atol(line.data() + space + 1);
      content_length.reset();
      location.reset();
      return true;
    }
    if (trim(line).empty())
      return status >= 100 && status < 200 ? true : on_head_complete();
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      return true;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    if (equals_ignoring_case(name, "Content-Length")) {
      content_length = std::strtoull(std::string(value).c_str(), nullptr, 10);
    } else if (equals_ignoring_case(name, "Location")) {
      location = std::string(value);
    }
    return true;
  }

  bool on_body(std::string_view chunk) {
    last_arrival = std::chrono::steady_clock::now();
    if (outcome != Outcome::kAccepted)
      return true;
    if (coalesce_limit == 0)
      return hand_on(chunk);
    pending.append(chunk);
    return pending.size() < coalesce_limit || flush();
  }

  // Asks the receiver whether to go on waiting. False stops the transfer.
  bool keep_waiting() {
    Result<void> going_on = receiver.on_wait();
    if (!going_on) {
      receiver_error = std::move(going_on).error();
      return false;
    }
    return true;
  }

  // Hands the gathered pieces on as one chunk. False stops the transfer.
  bool flush() {
    if (pending.empty() || receiver_error)
      return !receiver_error;
    const bool taken = hand_on(pending);
    pending.clear();
    return taken;
  }

 private:
  bool hand_on(std::string_view chunk) {
    Result<void> taken = receiver.on_chunk(chunk);
    if (!taken) {
      receiver_error = std::move(taken).error();
      return false;
    }
    return true;
  }
};

// Called by libcurl about once a second, also while connecting; nonzero stops the transfer.
int progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* exchange = static_cast<Exchange*>(user);
  if (!exchange->flush() || !exchange->keep_waiting())
    return 1;
  if (std::chrono::steady_clock::now() - exchange->last_arrival < exchange->stall_limit)
    return 0;
  exchange->stalled = true;
  return 1;
}

size_t header_callback(char* buffer, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t length = size * count;
  return exchange->on_header_line({buffer, length}) ? length : 0;
}

size_t write_callback(char* buffer, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t length = size * count;
  return exchange->on_body({buffer, length}) ? length : 0;
}

void set_common_options(CURL* easy, const ClientOptions& options, char* error_buffer) {
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, hop by hop
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  // A proxy tunnel's own "200 Connection established" must not pass for the response's head.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (options.user_agent)
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent->c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &progress_callback);
  if (options.receive_buffer > 0)
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(options.receive_buffer));
  // SSL_CERT_FILE, when set, names the one bundle to trust instead of the system store.
  if (auto bundle = environment("SSL_CERT_FILE")) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, bundle->c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, bundle->c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr);
  } else {
#ifdef _WIN32
    // OpenSSL has no bundle of its own on Windows: the system's certificate store is the trust.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
  }
  std::optional<std::string> no_proxy = environment("no_proxy");
  if (!no_proxy)
    no_proxy = environment("NO_PROXY");
  if (no_proxy)
    curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy->c_str());
}

// Sends one GET for `url` and reports how it ended. A request to this computer itself goes
// straight there: a proxy would carry it, and whatever the proxy answers, over the network.
CURLcode perform_hop(CURL* easy, const HttpUrl& url, Exchange& exchange) {
  curl_easy_setopt(easy, CURLOPT_URL, url.text.c_str());
  const ProxyChoice choice = is_loopback_host(url.host) ? ProxyChoice{} : choose_proxy(url);
  if (!choice.reason.empty())
    journal(proxy_log_line(url.host, choice));
  curl_easy_setopt(easy, CURLOPT_PROXY, choice.proxy.c_str());  // "" means no proxy
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &header_callback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_callback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);
  return curl_easy_perform(easy);
}

std::string for_url(std::string_view what, const HttpUrl& url) {
  return std::string(what) + " for url (" + url.text + ")";
}

// Plain http can be read and changed on its way, and what is fetched (catalogues, packages,
// updates) decides what code runs in the hosts; so every hop goes over https, except to this
// computer itself, which tests and local mirrors use, unless the request is https-only. `from`
// is the address that redirected.
std::optional<CommandError> refuse_insecure(const HttpUrl& url, const HttpUrl* from,
                                            bool https_only) {
  if (url.scheme == "https" || (!https_only && is_loopback_host(url.host)))
    return std::nullopt;
  const std::string what =
      from == nullptr ? "refused url (" + url.text + ")"
                      : "refused redirect from " + from->text + " to url (" + url.text + ")";
  const std::string allowed = https_only
                                  ? "only https is allowed for this download, also to this computer"
                                  : "only https is allowed, except to this computer (127.0.0.1, "
                                    "::1, localhost)";
  return CommandError::http(what + ": plain http to " + url.host +
                            " could be read and changed on its way; " + allowed);
}

// libcurl's explanation of a failed transfer, or the stall that ended it.
std::string failure_detail(const Exchange& exchange, CURLcode code, const char* error_buffer) {
  if (exchange.stalled) {
    return "no data received for " + std::to_string(exchange.stall_limit.count()) + " s";
  }
  return error_buffer[0] ? error_buffer : curl_easy_strerror(code);
}

// What stopped a request: a proxy that answered its tunnel request with anything but 200 refused
// it, whatever code libcurl gives for that; otherwise the code tells.
std::string_view cause_of(CURL* easy, CURLcode code) {
  long connect_code = 0;
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code) == CURLE_OK &&
      connect_code != 0 && connect_code != 200)
    return "proxyRefused";
  return failure_cause(code);
}

// A request that got no response: the failure text names the cause when one is known.
CommandError request_failure(const HttpUrl& url, std::string_view cause) {
  const std::string_view words = failure_cause_words(cause);
  std::string text = for_url("error sending request", url);
  if (!words.empty())
    text += ": " + std::string(words) + " (" + url.host + ")";
  return with_network_cause(CommandError::http(std::move(text)), url.host, cause);
}

// Collects a whole body in memory, up to a limit.
class BodyCollector : public StreamReceiver {
 public:
  BodyCollector(std::string& body, std::uint64_t limit, const std::string& url)
      : body_(body), limit_(limit), url_(url) {}
  Result<void> on_head(const ResponseHead& head) override {
    if (head.content_length && *head.content_length > limit_)
      return too_large();
    if (head.content_length)
      body_.reserve(static_cast<size_t>(*head.content_length));
    return {};
  }
  Result<void> on_chunk(std::string_view chunk) override {
    if (chunk.size() > limit_ - body_.size())
      return too_large();
    body_.append(chunk);
    return {};
  }

 private:
  CommandError too_large() const {
    return CommandError::http("the response for url (" + url_ + ") is larger than the limit of " +
                              byte_size_text(limit_));
  }

  std::string& body_;
  const std::uint64_t limit_;
  const std::string& url_;
};

}  // namespace

Result<void> get_streamed(const std::string& url_text, const ClientOptions& options,
                          StreamReceiver& receiver) {
  Result<HttpUrl> parsed = parse_http_url(url_text);
  if (!parsed)
    return std::move(parsed).error();
  HttpUrl url = std::move(parsed).value();
  if (auto refused = refuse_insecure(url, nullptr, options.https_only))
    return *std::move(refused);

  global_init_once();
  EasyHandle easy(curl_easy_init());
  if (!easy)
    return CommandError::http("builder error: the HTTP client could not be created");
  char error_buffer[CURL_ERROR_SIZE] = {};
  set_common_options(easy.get(), options, error_buffer);

  for (int redirects = 0;; ++redirects) {
    Exchange exchange(receiver, options.stall_limit, options.receive_buffer);
    error_buffer[0] = '\0';
    const CURLcode code = perform_hop(easy.get(), url, exchange);
    if (code == CURLE_OK)
      exchange.flush();
    if (exchange.receiver_error)
      return *std::move(exchange.receiver_error);
    switch (exchange.outcome) {
      case Exchange::Outcome::kRedirect: {
        std::optional<HttpUrl> next = resolve_redirect(url, *exchange.location);
        if (redirects >= kMaxRedirects || !next)
          return CommandError::http(for_url("error following redirect", url));
        if (auto refused = refuse_insecure(*next, &url, options.https_only))
          return *std::move(refused);
        url = std::move(*next);
        continue;
      }
      case Exchange::Outcome::kStatusError:
        return with_http_status(CommandError::http(status_error_text(exchange.status, url.text)),
                                exchange.status, url.host);
      case Exchange::Outcome::kAccepted:
        if (code == CURLE_OK)
          return {};
        return with_broken_transfer(
            CommandError::http(for_url("error reading response body", url) + ": " +
                               failure_detail(exchange, code, error_buffer)),
            url.host);
      case Exchange::Outcome::kPending:
        return request_failure(url, exchange.stalled ? "timedOut" : cause_of(easy.get(), code));
    }
  }
}

Result<std::string> get(const std::string& url, const ClientOptions& options) {
  std::string body;
  BodyCollector collector(body, options.body_limit, url);
  Result<void> done = get_streamed(url, options, collector);
  if (!done)
    return std::move(done).error();
  return body;
}

}  // namespace korvale::net
