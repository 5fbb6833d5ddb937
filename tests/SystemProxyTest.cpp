#include "job/SystemProxy.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "job/TGetPage.h"
#include "support/ProxyTypeName.h"
#include "support/TestSupport.h"

namespace {

struct ListCase {
  const char* name;
  const char* list;
  const char* host;
  int port;
  ProxyType kind = ProxyType::Http;
};

void PrintTo(const ListCase& testCase, std::ostream* out) { *out << testCase.name; }

class ProxyFromListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ProxyFromListTest, PicksTheHttpEntry) {
  const ProxyAddress proxy = ProxyFromList(GetParam().list, "http");
  EXPECT_EQ(proxy.Host, GetParam().host);
  EXPECT_EQ(proxy.Port, GetParam().port);
  EXPECT_EQ(proxy.Kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ProxyFromListTest,
    ::testing::Values(
        ListCase{.name = "Empty", .list = "", .host = "", .port = 0},
        ListCase{.name = "OneForEveryProtocol", .list = "proxyhost:8080", .host = "proxyhost", .port = 8080},
        ListCase{.name = "HttpEntryFirst", .list = "http=proxyhost:3128;https=securehost:443",
                 .host = "proxyhost", .port = 3128},
        ListCase{.name = "HttpEntrySecond", .list = "https=securehost:443;http=proxyhost:3128",
                 .host = "proxyhost", .port = 3128},
        // The http entry has no port: no proxy.
        ListCase{.name = "HttpEntryWithoutPort", .list = "http=proxyhost;https=securehost:443",
                 .host = "", .port = 0},
        // Without ";" the entry runs to the end, so its port is no number.
        ListCase{.name = "EntriesSeparatedByABlank", .list = "http=proxyhost:3128 https=securehost:443",
                 .host = "proxyhost", .port = 0},
        // Entries without one for http: no proxy, rather than a host "ftp=ftphost".
        ListCase{.name = "NoHttpEntry", .list = "ftp=ftphost:21", .host = "", .port = 0},
        ListCase{.name = "OnlyASecureEntry", .list = "https=securehost:443", .host = "", .port = 0},
        ListCase{.name = "OtherEntriesSeparatedByBlanks", .list = "ftp=ftphost:21 socks=sockshost:1080",
                 .host = "", .port = 0},
        // The marker is matched with its letter case; an http entry in another
        // case makes the whole list the entry.
        ListCase{.name = "UpperCaseMarker", .list = "HTTP=proxyhost:3128", .host = "HTTP=proxyhost",
                 .port = 3128},
        ListCase{.name = "BlankBeforePort", .list = "proxyhost: 8080", .host = "proxyhost", .port = 8080},
        ListCase{.name = "BlankAfterPort", .list = "proxyhost:8080 ", .host = "proxyhost", .port = 0},
        ListCase{.name = "EmptyPort", .list = "proxyhost:", .host = "proxyhost", .port = 0},
        ListCase{.name = "PortOutOfRange", .list = "proxyhost:99999999999", .host = "proxyhost", .port = 0},
        ListCase{.name = "NoHost", .list = ":3128", .host = "", .port = 3128},
        ListCase{.name = "Ipv6Address", .list = "[::1]:3128", .host = "::1", .port = 3128},
        ListCase{.name = "Ipv6AddressInAnEntry", .list = "https=[::2]:443;http=[::1]:3128",
                 .host = "::1", .port = 3128},
        ListCase{.name = "Ipv6AddressWithoutPort", .list = "[::1]", .host = "", .port = 0},
        ListCase{.name = "HttpScheme", .list = "http=http://proxyhost:3128", .host = "proxyhost",
                 .port = 3128},
        ListCase{.name = "Socks4", .list = "socks4://sockshost:1080", .host = "sockshost", .port = 1080,
                 .kind = ProxyType::Socks4},
        ListCase{.name = "Socks4a", .list = "http=socks4a://sockshost:1080", .host = "sockshost",
                 .port = 1080, .kind = ProxyType::Socks4a},
        ListCase{.name = "Socks5", .list = "http=SOCKS5://sockshost:1080", .host = "sockshost",
                 .port = 1080, .kind = ProxyType::Socks5},
        ListCase{.name = "Socks5WithHostNamesResolvedByTheProxy", .list = "http=socks5h://[::1]:9050",
                 .host = "::1", .port = 9050, .kind = ProxyType::Socks5h}),
    [](const auto& info) { return std::string(info.param.name); });

class ProxyEnvironmentTest : public ::testing::Test {
protected:
  void SetUp() override {
    environment.UnsetProxies();
    environment.Unset("no_proxy");
    environment.Unset("NO_PROXY");
  }
  ScopedEnvironment environment;
};

TEST_F(ProxyEnvironmentTest, NoVariablesNameNoProxy) {
  EXPECT_EQ(TGetPage::GetSystemProxy(), "");
  const ProxyAddress proxy = TGetPage::GetProxyFor("http");
  EXPECT_EQ(proxy.Host, "");
  EXPECT_EQ(proxy.Port, 0);
  EXPECT_EQ(proxy.Bypass, "");
}

TEST_F(ProxyEnvironmentTest, OnlyASecureProxyMeansDirectDownloads) {
  environment.Set("https_proxy", "http://secure.local:8443");
  environment.Set("HTTPS_PROXY", "http://secure.local:8443");

  EXPECT_EQ(TGetPage::GetSystemProxy(), "");
  EXPECT_EQ(TGetPage::GetProxyFor("http").Port, 0);
}

TEST_F(ProxyEnvironmentTest, LowerCaseVariablesWin) {
  environment.Set("HTTP_PROXY", "http://upper.local:1111");
  environment.Set("http_proxy", "http://lower.local:2222");
  environment.Set("NO_PROXY", "upper.example");
  environment.Set("no_proxy", "lower.example,.local");

  EXPECT_EQ(TGetPage::GetSystemProxy(), "http=lower.local:2222");
  const ProxyAddress proxy = TGetPage::GetProxyFor("http");
  EXPECT_EQ(proxy.Host, "lower.local");
  EXPECT_EQ(proxy.Bypass, "lower.example,.local");
}

struct VariableCase {
  const char* name;
  const char* value;  // of http_proxy
  const char* list;   // what GetSystemProxy makes of it
  ProxyType kind;
  const char* host;
  int port;
};

void PrintTo(const VariableCase& testCase, std::ostream* out) { *out << testCase.name; }

class ProxyVariableTest : public ProxyEnvironmentTest,
                          public ::testing::WithParamInterface<VariableCase> {};

TEST_P(ProxyVariableTest, BecomesTheHttpEntryWithoutCredentials) {
  const VariableCase& testCase = GetParam();
  environment.Set("http_proxy", testCase.value);

  const std::string list = TGetPage::GetSystemProxy();
  const ProxyAddress proxy = TGetPage::GetProxyFor("http");

  EXPECT_EQ(list, testCase.list);
  EXPECT_EQ(proxy.Kind, testCase.kind);
  EXPECT_EQ(proxy.Host, testCase.host);
  EXPECT_EQ(proxy.Port, testCase.port);
  EXPECT_EQ(list.find("secret"), std::string::npos);
  EXPECT_EQ(proxy.Host.find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, ProxyVariableTest,
    ::testing::Values(
        VariableCase{.name = "AddressWithCredentialsAndPath",
                     .value = "http://user:secret@proxy.local:3128/",
                     .list = "http=proxy.local:3128",
                     .kind = ProxyType::Http, .host = "proxy.local", .port = 3128},
        VariableCase{.name = "HostAndPortOnly", .value = "proxy.local:3128",
                     .list = "http=proxy.local:3128",
                     .kind = ProxyType::Http, .host = "proxy.local", .port = 3128},
        // curl's port for a proxy that names none.
        VariableCase{.name = "NoPort", .value = "http://proxy.local",
                     .list = "http=proxy.local:1080",
                     .kind = ProxyType::Http, .host = "proxy.local", .port = 1080},
        VariableCase{.name = "PasswordWithAnAtSign", .value = "http://user:se@cret@proxy.local:8080",
                     .list = "http=proxy.local:8080",
                     .kind = ProxyType::Http, .host = "proxy.local", .port = 8080},
        VariableCase{.name = "Ipv6Address", .value = "http://[::1]:3128",
                     .list = "http=[::1]:3128", .kind = ProxyType::Http, .host = "::1", .port = 3128},
        VariableCase{.name = "Ipv6AddressWithoutPort", .value = "[::1]",
                     .list = "http=[::1]:1080", .kind = ProxyType::Http, .host = "::1", .port = 1080},
        VariableCase{.name = "Socks5WithCredentials", .value = "socks5://user:secret@sockshost:1081",
                     .list = "http=socks5://sockshost:1081",
                     .kind = ProxyType::Socks5, .host = "sockshost", .port = 1081},
        VariableCase{.name = "Socks5hWithoutPort", .value = "socks5h://sockshost",
                     .list = "http=socks5h://sockshost:1080",
                     .kind = ProxyType::Socks5h, .host = "sockshost", .port = 1080},
        VariableCase{.name = "Socks4InCapitals", .value = "SOCKS4://sockshost:9050",
                     .list = "http=socks4://sockshost:9050",
                     .kind = ProxyType::Socks4, .host = "sockshost", .port = 9050}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
