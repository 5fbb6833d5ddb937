// The proxy lookup through WinINet, with the user's Internet settings in the
// registry set by each test and put back afterwards.
#include "job/SystemProxy.h"

#include <windows.h>
#include <wininet.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "job/Notices.h"
#include "job/TGetPage.h"
#include "support/EndWaiter.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* kSettingsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// One value of the Internet settings key: its type and raw bytes.
struct RegistryValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

// Sets values of the Internet settings key for one test and puts back what
// was there when it goes; WinINet is told each time the settings change.
class ScopedInternetSettings {
public:
  ScopedInternetSettings() {
    const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0,
                                           KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
    if (status != ERROR_SUCCESS) {
      throw std::runtime_error("cannot open the Internet settings key");
    }
  }

  ~ScopedInternetSettings() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        RegSetValueExW(key_, it->first.c_str(), 0, it->second->type, it->second->bytes.data(),
                       static_cast<DWORD>(it->second->bytes.size()));
      } else {
        RegDeleteValueW(key_, it->first.c_str());
      }
    }
    RegCloseKey(key_);
    Announce();
  }

  ScopedInternetSettings(const ScopedInternetSettings&) = delete;
  ScopedInternetSettings& operator=(const ScopedInternetSettings&) = delete;

  void SetNumber(const std::wstring& name, DWORD value) {
    Set(name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }

  void SetText(const std::wstring& name, const std::wstring& value) {
    Set(name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
        (value.size() + 1) * sizeof(wchar_t));
  }

private:
  void Set(const std::wstring& name, DWORD type, const BYTE* data, std::size_t size) {
    Remember(name);
    const LSTATUS status = RegSetValueExW(key_, name.c_str(), 0, type, data, static_cast<DWORD>(size));
    if (status != ERROR_SUCCESS) {
      throw std::runtime_error("cannot set an Internet setting");
    }
    Announce();
  }

  void Remember(const std::wstring& name) {
    RegistryValue value;
    DWORD size = 0;
    if (RegQueryValueExW(key_, name.c_str(), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) {
      saved_.emplace_back(name, std::nullopt);
      return;
    }
    value.bytes.resize(size);
    RegQueryValueExW(key_, name.c_str(), nullptr, &value.type, value.bytes.data(), &size);
    saved_.emplace_back(name, std::move(value));
  }

  // As a settings dialog does, so that WinINet reads the registry again.
  static void Announce() {
    InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
  }

  HKEY key_ = nullptr;
  std::vector<std::pair<std::wstring, std::optional<RegistryValue>>> saved_;
};

// A bypass list of many hosts, well past the 4096 bytes of a first answer.
std::wstring LongBypassList() {
  std::wstring list;
  for (int host = 0; list.size() < 6000; ++host) {
    list += L"intranet-host-" + std::to_wstring(host) + L".example;";
  }
  return list + L"<local>";
}

struct ProxyCase {
  const char* name;
  DWORD enabled;
  std::wstring server;
  std::wstring bypass;
  std::string host;  // the proxy for http
  int port;
};

void PrintTo(const ProxyCase& testCase, std::ostream* out) { *out << testCase.name; }

class WinInetProxyTest : public testing::TestWithParam<ProxyCase> {
protected:
  // WinINet may take a proxy from the environment as well.
  void SetUp() override { environment.UnsetProxies(); }
  ScopedEnvironment environment;
};

TEST_P(WinInetProxyTest, GivesTheHttpProxyOfTheSettings) {
  const ProxyCase& testCase = GetParam();
  ScopedInternetSettings settings;
  settings.SetNumber(L"ProxyEnable", testCase.enabled);
  settings.SetText(L"ProxyServer", testCase.server);
  settings.SetText(L"ProxyOverride", testCase.bypass);

  const ProxyAddress proxy = TGetPage::GetProxyFor("http");

  EXPECT_EQ(proxy.Host, testCase.host);
  EXPECT_EQ(proxy.Port, testCase.port);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WinInetProxyTest,
    testing::Values(
        ProxyCase{"PerProtocolList", 1, L"ftp=files.local:21;http=proxy.local:3128;https=secure.local:8443",
                  L"<local>", "proxy.local", 3128},
        ProxyCase{"SingleEntry", 1, L"proxy.local:8080", L"", "proxy.local", 8080},
        ProxyCase{"ProxyOff", 0, L"proxy.local:8080", L"", "", 0},
        ProxyCase{"BypassListLongerThan4096Bytes", 1, L"proxy.local:3128", LongBypassList(),
                  "proxy.local", 3128}),
    [](const auto& info) { return std::string(info.param.name); });

// Stands in for the window: waits for the job's end notice.
TEST(WinInetProxyJobTest, DownloadGoesThroughTheProxyOfTheSettings) {
  LoopbackServer origin([](const ReceivedRequest&) { return Reply::Ok("direct"); });
  LoopbackServer proxy([](const ReceivedRequest&) { return Reply::Ok("through the proxy"); });
  ScopedEnvironment environment;
  environment.UnsetProxies();
  ScopedInternetSettings settings;
  settings.SetNumber(L"ProxyEnable", 1);
  settings.SetText(L"ProxyServer", L"http=127.0.0.1:" + std::to_wstring(proxy.Port()));
  settings.SetText(L"ProxyOverride", L"");
  TempDir dir;
  const std::string target = dir.File("video.flv");
  const std::string url = origin.Url("/get_video?video_id=abc");
  StopRequested = false;
  auto window = std::make_shared<EndWaiter>();
  std::shared_ptr<TGetPage> job = TGetPage::Create(window);
  job->Url = url;
  job->FileName = target;
  job->Resume();
  job.reset();

  ASSERT_EQ(window->Wait(20s), WM_DOWNLOAD_OK);
  EXPECT_EQ(ReadFile(target), "through the proxy");
  EXPECT_EQ(origin.Connections(), 0);
  const auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].RequestLine(), "GET " + url + " HTTP/1.1");
}

}  // namespace
