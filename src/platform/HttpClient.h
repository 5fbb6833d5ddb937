#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/Files.h"

struct curl_slist;

// A failed GET: no connection, a time-out, an answer that is neither a
// success nor a redirect, a body cut short, an address that cannot be sent,
// or a broken connection.
class HttpError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The last request that a GET may make was answered with a redirect again.
class HttpRedirectLimit : public HttpError {
  using HttpError::HttpError;
};

// How the client talks to its proxy.
enum class ProxyType { Http, Socks4, Socks4a, Socks5, Socks5h };

// Whether host is one that noProxy names, so that it is reached without the
// proxy. noProxy is curl's list: names and addresses separated by commas or
// blanks, where "example.com" also covers "www.example.com", an address may
// carry "/bits", and "*" alone covers every host.
bool BypassesProxy(const std::string& host, const std::string& noProxy);

// A plain-HTTP/1.1 client over libcurl. Settings are fields, read at the start
// of each Get. Cookies that answers set are kept for the client's life and
// sent back on later requests that they match. One thread uses a client at a
// time, except Connected and Disconnect, which any thread may call.
class HttpClient {
public:
  using Milliseconds = std::chrono::milliseconds;

  Milliseconds ReadTimeout{60000};     // longest wait for incoming data
  Milliseconds ConnectTimeout{60000};  // longest time to set up a connection
  // A browser of the time the sites' pages were made: they served those pages
  // and their video files to browsers, and the rules of text read them.
  std::string UserAgent = "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)";
  bool HandleRedirects = true;
  int RedirectMaximum = 15;  // requests per Get, the first one included
  ProxyType ProxyKind = ProxyType::Http;
  std::string ProxyHost;  // used only with a ProxyPort other than 0
  int ProxyPort = 0;
  std::string NoProxy;  // hosts reached without the proxy, as BypassesProxy reads it

  // Called on the thread that runs Get, for the body of the final answer only.
  // Total is the announced length, 0 when the answer does not give it (chunked
  // or read until the server closes). Count is the bytes taken in so far,
  // reported once for each piece that arrives, of at most 32768 bytes.
  std::function<void(std::int64_t total)> OnWorkBegin;
  std::function<void(std::int64_t count)> OnWork;

  // Asked when a Get begins and each time it wakes; true ends the Get as
  // Disconnect does. Closes the gap before a Get has begun, where Disconnect
  // finds nothing to end.
  std::function<bool()> ShouldStop;

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends GET requests for address, following redirects, and writes the body
  // of the final 2xx answer into sink as it arrives. Throws HttpError, or
  // rethrows what the sink threw.
  void Get(const std::string& address, ByteSink& sink);

  // True while a Get runs and has not been disconnected.
  bool Connected() const;
  // Ends the running Get at once; does nothing when none runs.
  void Disconnect();

  struct Transfer;  // one request's state, seen by libcurl's callbacks

private:
  struct CurlDeleter {
    void operator()(void* handle) const;
  };
  struct MultiDeleter {
    void operator()(void* handle) const;
  };
  struct ListDeleter {
    void operator()(curl_slist* list) const;
  };

  void Configure(const std::string& address, Transfer& transfer);
  void Run(Transfer& transfer);
  void Request(const std::string& address, Transfer& transfer);
  void KeepCookies(const std::string& address, const Transfer& transfer);

  std::unique_ptr<curl_slist, ListDeleter> headers_;  // request headers of the running Get
  std::unique_ptr<void, CurlDeleter> easy_;
  std::unique_ptr<void, MultiDeleter> multi_;
  mutable std::mutex stateMutex_;  // guards running_ against Disconnect
  bool running_ = false;
  std::atomic<bool> disconnected_{false};
};
