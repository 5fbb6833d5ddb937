#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "job/Notices.h"
#include "job/SystemProxy.h"
#include "platform/HttpClient.h"

// One download: fetches Url into FileName on a thread of its own, through a
// partial file FileName + ".down", and ends with exactly one end notice.
//
// The running thread holds the job alive and frees it when Execute returns.
// The window keeps only a std::weak_ptr, so it can never reach a job that has
// ended.
class TGetPage : public std::enable_shared_from_this<TGetPage> {
public:
  // A job created suspended. The observer is held weakly: a window that is
  // gone is told nothing.
  static std::shared_ptr<TGetPage> Create(std::weak_ptr<TJobObserver> window);
  virtual ~TGetPage();
  TGetPage(const TGetPage&) = delete;
  TGetPage& operator=(const TGetPage&) = delete;

  // Starts the job's thread; only the first call counts.
  void Resume();

  // Called on the window's thread by Stop: drops the job's connection.
  void BreakConnection();

  // The proxy that the system's settings name: the proxy list text, and the
  // proxy for one protocol (Port 0 means none).
  static std::string GetSystemProxy();
  static ProxyAddress GetProxyFor(const std::string& protocol);

  // Inputs, written by the window before Resume and never after.
  std::string Url;
  std::string FileName;

protected:
  explicit TGetPage(std::weak_ptr<TJobObserver> window);

  // The thread body, and the transfer with its commit. Run on the job's thread.
  virtual void Execute();
  virtual void DownloadFile();

  void HttpWorkBegin(std::int64_t AWorkCountMax);
  void HttpWork(std::int64_t AWorkCount);

  bool Succeeded = false;

private:
  void Post(int message);

  std::string FUrl;
  std::string FFileName;
  std::unique_ptr<HttpClient> Http;  // guarded by Lock; set only while transferring
  // A failed download's partial file, its name already removed; closed after
  // the end notice, which then need not wait while its blocks are freed.
  std::unique_ptr<ExclusiveFile> RemovedPartial;
  std::int64_t WorkMax = 0;
  int LastPercent = -1;  // the percentage reported last for this body
  std::chrono::steady_clock::time_point BodyStart;
  std::chrono::steady_clock::time_point LastTransferReport;
  std::mutex Lock;
  std::weak_ptr<TJobObserver> Window;
  bool Resumed = false;
};
