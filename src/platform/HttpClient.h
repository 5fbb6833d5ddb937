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

// A failed GET: no connection, a time-out, a status outside 200 to 299, a body
// cut short, an address that cannot be sent, or a broken connection.
class HttpError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The last request that a GET may make was answered with a redirect again.
class HttpRedirectLimit : public HttpError {
  using HttpError::HttpError;
};

// A plain-HTTP/1.1 client over libcurl. Settings are fields, read at the start
// of each Get. Cookies that answers set are kept for the client's life and
// sent back on later requests that they match. One thread uses a client at a
// time, except Connected and Disconnect, which any thread may call.
class HttpClient {
public:
  using Milliseconds = std::chrono::milliseconds;

  Milliseconds ReadTimeout{60000};     // longest wait for incoming data
  Milliseconds ConnectTimeout{60000};  // longest time to set up a connection
  std::string UserAgent;
  bool HandleRedirects = true;
  int RedirectMaximum = 15;  // requests per Get, the first one included
  std::string ProxyHost;     // used only with a ProxyPort other than 0
  int ProxyPort = 0;

  // Called on the thread that runs Get, for the body of the final answer only.
  // Total is the announced length, 0 when the answer does not give it (chunked
  // or read until the server closes). Count is the bytes taken in so far,
  // reported once per block of at most 32768 bytes.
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

  struct Transfer;  // one Get's state, seen by libcurl's callbacks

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

  std::unique_ptr<curl_slist, ListDeleter> headers_;  // request headers, for the client's life
  std::unique_ptr<void, CurlDeleter> easy_;
  std::unique_ptr<void, MultiDeleter> multi_;
  mutable std::mutex stateMutex_;  // guards running_ against Disconnect
  bool running_ = false;
  std::atomic<bool> disconnected_{false};
};
