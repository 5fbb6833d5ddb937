#include "job/SystemProxy.h"

#include <gtest/gtest.h>


#include "job/TGetPage.h"
#include "support/TestSupport.h"

namespace {

struct ListCase {
  const char* list;
  const char* host;
  int port;
};

class ProxyFromListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ProxyFromListTest, PicksTheHttpEntry) {
  const ProxyAddress proxy = ProxyFromList(GetParam().list, "http");
  EXPECT_EQ(proxy.Host, GetParam().host);
  EXPECT_EQ(proxy.Port, GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ProxyFromListTest,
    ::testing::Values(
        ListCase{"", "", 0},
        ListCase{"proxyhost:8080", "proxyhost", 8080},
        ListCase{"http=proxyhost:3128;https=securehost:443", "proxyhost", 3128},
        ListCase{"https=securehost:443;http=proxyhost:3128", "proxyhost", 3128},
        // The http entry has no port: no proxy.
        ListCase{"http=proxyhost;https=securehost:443", "", 0},
        // Without ";" the entry runs to the end, so its port is no number.
        ListCase{"http=proxyhost:3128 https=securehost:443", "proxyhost", 0},
        // No http entry: the whole list is the entry.
        ListCase{"ftp=ftphost:21", "ftp=ftphost", 21},
        // The marker is matched with its letter case.
        ListCase{"HTTP=proxyhost:3128", "HTTP=proxyhost", 3128},
        ListCase{"proxyhost: 8080", "proxyhost", 8080},
        ListCase{"proxyhost:8080 ", "proxyhost", 0},
        ListCase{"proxyhost:", "proxyhost", 0},
        ListCase{"proxyhost:99999999999", "proxyhost", 0},
        ListCase{":3128", "", 3128}));

class ProxyEnvironmentTest : public ::testing::Test {
protected:
  void SetUp() override { environment.UnsetProxies(); }
  ScopedEnvironment environment;
};

TEST_F(ProxyEnvironmentTest, NoVariablesNameNoProxy) {
  EXPECT_EQ(TGetPage::GetSystemProxy(), "");
  std::string host = "unchanged";
  int port = 1;
  TGetPage::GetProxyFor("http", host, port);
  EXPECT_EQ(host, "");
  EXPECT_EQ(port, 0);
}

TEST_F(ProxyEnvironmentTest, VariablesBecomeAProxyListWithoutCredentials) {
  environment.Set("http_proxy", "http://user:secret@proxy.local:3128/");
  environment.Set("HTTPS_PROXY", "secure.local:8443");

  EXPECT_EQ(TGetPage::GetSystemProxy(), "http=proxy.local:3128;https=secure.local:8443");
  std::string host;
  int port = 0;
  TGetPage::GetProxyFor("http", host, port);
  EXPECT_EQ(host, "proxy.local");
  EXPECT_EQ(port, 3128);
}

TEST_F(ProxyEnvironmentTest, LowerCaseVariableWinsAndAMissingPortIsTheProxyDefault) {
  environment.Set("HTTP_PROXY", "http://upper.local:1111");
  environment.Set("http_proxy", "http://lower.local");

  EXPECT_EQ(TGetPage::GetSystemProxy(), "http=lower.local:1080");
}

}  // namespace
