#include "Duvidu/DuviduOptions.h"

#include <cmath>
#include <cstdlib>

#include "Duvidu/DuviduBundleInfo.h"
#include "Duvidu/DuviduDsn.h"
#include "DuviduTestSupport.h"

using namespace duvidu;

namespace {

class DuviduOptionsTest : public duvidutest::DuviduTest {
protected:
    void SetUp() override
    {
        DuviduTest::SetUp();
        unsetenv("DUVIDU_DSN");
    }
    void TearDown() override
    {
        unsetenv("DUVIDU_DSN");
        DuviduBundleInfo::setCurrent(std::nullopt);
        DuviduTest::TearDown();
    }
};

constexpr const char* kDsn = "https://public@ingest.example.test/42";

TEST_F(DuviduOptionsTest, Defaults)
{
    DuviduOptions options;
    EXPECT_FALSE(options.dsn());
    EXPECT_FALSE(options.parsedDsn());
    EXPECT_FALSE(options.debug);
    EXPECT_EQ(options.diagnosticLevel, DuviduLevel::Debug);
    EXPECT_FALSE(options.releaseName);
    EXPECT_EQ(options.environment, "production");
    EXPECT_TRUE(options.enabled);
    EXPECT_EQ(options.shutdownTimeInterval, 2.0);
    EXPECT_EQ(options.maxBreadcrumbs, 100u);
    EXPECT_EQ(options.maxCacheItems, 30u);
    EXPECT_EQ(options.sampleRate(), 1.0);
    EXPECT_FALSE(options.tracesSampleRate());
    EXPECT_FALSE(options.profilesSampleRate());
    EXPECT_FALSE(options.enableTracing());
    EXPECT_FALSE(options.isTracingEnabled());
    EXPECT_FALSE(options.isProfilingEnabled());
    EXPECT_EQ(options.sessionTrackingIntervalMillis, 30000u);
    EXPECT_EQ(options.maxAttachmentSize, 20971520u);
    EXPECT_EQ(options.appHangTimeoutInterval, 2.0);
    EXPECT_EQ(options.integrations(), DuviduOptions::defaultIntegrations());
    EXPECT_EQ(options.integrations().front(), "DuviduCrashIntegration");
    EXPECT_EQ(options.integrations().back(), "DuviduSwiftAsyncIntegration");
    EXPECT_EQ(options.integrations().size(), 12u);
    ASSERT_EQ(options.inAppIncludes().size(), 1u);
    EXPECT_EQ(options.inAppIncludes()[0], "duvidu_unit_tests");
    EXPECT_TRUE(options.inAppExcludes().empty());
    ASSERT_EQ(options.tracePropagationTargets().size(), 1u);
    EXPECT_EQ(options.tracePropagationTargets()[0].description(), ".*");
    ASSERT_EQ(options.failedRequestStatusCodes.size(), 1u);
    EXPECT_EQ(options.failedRequestStatusCodes[0], DuviduHttpStatusCodeRange(500, 599));
    ASSERT_TRUE(options.initialScope);
    EXPECT_EQ(options.initialScope(nullptr), nullptr);

    const bool on[] = {options.enableCrashHandler, options.enableNetworkBreadcrumbs, options.enableAutoSessionTracking,
                       options.enableWatchdogTerminationTracking, options.attachStacktrace,
                       options.enableAutoPerformanceTracing, options.enableNetworkTracking, options.enableFileIOTracing,
                       options.enableSwizzling, options.enableCoreDataTracing, options.sendClientReports,
                       options.enableAppHangTracking, options.enableAutoBreadcrumbTracking,
                       options.enableCaptureFailedRequests};
    for (bool value : on) EXPECT_TRUE(value);
    const bool off[] = {options.sendDefaultPii, options.enableTimeToFullDisplay, options.swiftAsyncStacktraces,
                        options.enableProfiling, options.enableMetricKit};
    for (bool value : off) EXPECT_FALSE(value);
    EXPECT_TRUE(logOutput->lines().empty());
}

TEST_F(DuviduOptionsTest, ReleaseNameAndExecutableComeFromBundleInfo)
{
    DuviduBundleInfo::setCurrent(DuviduBundleInfo{"com.brindlefox.vellumcaster", "1.2", std::nullopt, "vellumcaster"});
    DuviduOptions options;
    EXPECT_EQ(options.releaseName, "com.brindlefox.vellumcaster@1.2+(null)");
    EXPECT_EQ(options.inAppIncludes(), std::vector<std::string>{"vellumcaster"});
}

TEST_F(DuviduOptionsTest, DsnFromEnvironment)
{
    setenv("DUVIDU_DSN", kDsn, 1);
    DuviduOptions valid;
    EXPECT_EQ(valid.dsn(), kDsn);
    ASSERT_TRUE(valid.parsedDsn());
    EXPECT_EQ(valid.parsedDsn()->projectId(), "42");

    setenv("DUVIDU_DSN", "", 1);
    EXPECT_FALSE(DuviduOptions().dsn());

    setenv("DUVIDU_DSN", "ftp://public@host/42", 1);
    DuviduOptions invalid;
    EXPECT_FALSE(invalid.dsn());
    EXPECT_FALSE(invalid.parsedDsn());
    auto lines = logOutput->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[Duvidu] [error] [DuviduOptions:"), std::string::npos);
    EXPECT_NE(lines[0].find("] Could not parse the DSN: Error Domain=DuviduErrorDomain Code=100 "
                            "\"Unrecognized URL scheme in DSN\""),
              std::string::npos);
}

TEST_F(DuviduOptionsTest, UnparsableDsnKeepsTheTextButDropsTheParse)
{
    DuviduOptions options;
    options.setDsn(std::string(kDsn));
    ASSERT_TRUE(options.parsedDsn());
    options.setDsn(std::nullopt);
    EXPECT_EQ(options.dsn(), kDsn);
    EXPECT_FALSE(options.parsedDsn());
    options.setDsn(std::string("https://public@ingest.example.test/"));
    EXPECT_EQ(options.dsn(), kDsn);
    EXPECT_FALSE(options.parsedDsn());
    auto lines = logOutput->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("] Could not parse the DSN: Error Domain=DuviduErrorDomain Code=100 "
                            "\"URL scheme of DSN is missing\""),
              std::string::npos);
    EXPECT_NE(lines[1].find("\"Project ID path component of DSN is missing\""), std::string::npos);
}

TEST_F(DuviduOptionsTest, SampleRatesAndTracingInterplay)
{
    DuviduOptions options;
    options.setSampleRate(1.5);
    EXPECT_EQ(options.sampleRate(), 1.0);
    options.setSampleRate(-0.1);
    EXPECT_EQ(options.sampleRate(), 1.0);
    options.setSampleRate(0.0);
    EXPECT_EQ(options.sampleRate(), 0.0);
    options.setSampleRate(std::nullopt);
    EXPECT_FALSE(options.sampleRate());
    options.setSampleRate(std::nan(""));
    EXPECT_EQ(options.sampleRate(), 1.0);

    DuviduOptions invalidRate;
    invalidRate.setTracesSampleRate(1.5);
    EXPECT_FALSE(invalidRate.tracesSampleRate());
    EXPECT_FALSE(invalidRate.isTracingEnabled());

    DuviduOptions rate;
    rate.setTracesSampleRate(1.0);
    EXPECT_TRUE(rate.isTracingEnabled());

    DuviduOptions manual;
    manual.setEnableTracing(true);
    EXPECT_EQ(manual.tracesSampleRate(), 1.0);
    manual.setTracesSampleRate(0.0);
    EXPECT_TRUE(manual.enableTracing());
    EXPECT_FALSE(manual.isTracingEnabled());

    DuviduOptions off;
    off.setEnableTracing(false);
    off.setTracesSampleRate(0.5);
    off.setTracesSampler([](const DuviduSamplingContext&) { return std::optional<double>(1.0); });
    EXPECT_FALSE(off.enableTracing());
    EXPECT_FALSE(off.isTracingEnabled());

    DuviduOptions profiles;
    profiles.setProfilesSampleRate(2.0);
    EXPECT_FALSE(profiles.profilesSampleRate());
    profiles.setEnableProfiling_DEPRECATED_TEST_ONLY(true);
    EXPECT_TRUE(profiles.isProfilingEnabled());
}

TEST_F(DuviduOptionsTest, ScopeBreadcrumbCapKeepsValuesAboveTheSignedRangeAsNoLimit)
{
    DuviduOptions options;
    EXPECT_EQ(options.scopeBreadcrumbCap(), 100);
    options.maxBreadcrumbs = UINT64_MAX;
    EXPECT_EQ(options.scopeBreadcrumbCap(), INT64_MAX);
}

TEST_F(DuviduOptionsTest, SettersThatWarn)
{
    DuviduOptions options;
    options.setIntegrations({"DuviduCrashIntegration"});
    options.setTracePropagationTargets({"example.test", DuviduOptions::regularExpression("^api\\."), 5});
    options.setFailedRequestTargets({Value::Object{}});
    EXPECT_EQ(options.tracePropagationTargets().size(), 3u);
    auto lines = logOutput->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("[warning] [DuviduOptions:"), std::string::npos);
    EXPECT_NE(lines[0].find("Setting `DuviduOptions.integrations` is deprecated. Integrations should be enabled or "
                            "disabled using their respective `DuviduOptions.enable*` property."),
              std::string::npos);
    EXPECT_NE(lines[1].find("Only instances of NSString and NSRegularExpression are supported inside "
                            "tracePropagationTargets."),
              std::string::npos);
    EXPECT_NE(lines[2].find("inside failedRequestTargets."), std::string::npos);
}

TEST_F(DuviduOptionsTest, DictionaryFormTakesValuesOfTheRightKind)
{
    int beforeSendCalls = 0;
    DuviduOptions::BeforeSendCallback beforeSend = [&](std::shared_ptr<DuviduEvent> event) {
        ++beforeSendCalls;
        return event;
    };
    Value::Object dict{
        {"dsn", kDsn},
        {"debug", true},
        {"diagnosticLevel", "warning"},
        {"release", "app@1.0"},
        {"environment", 7},
        {"maxBreadcrumbs", (uint64_t{1} << 32) + 100},
        {"maxCacheItems", 12.9},
        {"shutdownTimeInterval", 0.25},
        {"enabled", 0},
        {"attachStacktrace", "no"},
        {"sampleRate", 0.5},
        {"beforeSend", DuviduOptions::objectValue(beforeSend)},
        {"beforeBreadcrumb", "not a callback"},
        {"integrations", Value::Array{"DuviduCrashIntegration", 3}},
        {"inAppIncludes", Value::Array{"MyModule", 1}},
        {"inAppExcludes", Value::Array{"Vendor"}},
        {"tracesSampleRate", 0.5},
        {"enableTracing", false},
        {"failedRequestStatusCodes",
         Value::Array{DuviduOptions::objectValue(DuviduHttpStatusCodeRange(400, 404)), "500-599"}},
    };
    NSError error("", 0);
    auto options = DuviduOptions::initWithDict(dict, &error);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->parsedDsn()->publicKey(), "public");
    EXPECT_TRUE(options->debug);
    EXPECT_EQ(options->diagnosticLevel, DuviduLevel::Warning);
    EXPECT_EQ(options->releaseName, "app@1.0");
    EXPECT_EQ(options->environment, "production");
    EXPECT_EQ(options->maxBreadcrumbs, 100u);
    EXPECT_EQ(options->maxCacheItems, 12u);
    EXPECT_EQ(options->shutdownTimeInterval, 0.25);
    EXPECT_FALSE(options->enabled);
    EXPECT_TRUE(options->attachStacktrace);
    EXPECT_EQ(options->sampleRate(), 0.5);
    ASSERT_TRUE(options->beforeSend);
    options->beforeSend(nullptr);
    EXPECT_EQ(beforeSendCalls, 1);
    EXPECT_FALSE(options->beforeBreadcrumb);
    EXPECT_EQ(options->integrations(), std::vector<std::string>{"DuviduCrashIntegration"});
    EXPECT_EQ(options->inAppIncludes(), (std::vector<std::string>{"duvidu_unit_tests", "MyModule"}));
    EXPECT_EQ(options->inAppExcludes(), std::vector<std::string>{"Vendor"});
    // "enableTracing" comes after "tracesSampleRate" and marks tracing as set by hand.
    EXPECT_EQ(options->tracesSampleRate(), 0.5);
    EXPECT_FALSE(options->isTracingEnabled());
    EXPECT_EQ(options->failedRequestStatusCodes, (std::vector<DuviduHttpStatusCodeRange>{{400, 404}}));
}

TEST_F(DuviduOptionsTest, DictionaryFormFailsOnlyOnTheDsnAndStopsThere)
{
    auto withNullDsn = DuviduOptions::initWithDict({{"dsn", nullptr}, {"diagnosticLevel", "Warning"}});
    ASSERT_TRUE(withNullDsn);
    EXPECT_FALSE(withNullDsn->parsedDsn());
    EXPECT_EQ(withNullDsn->diagnosticLevel, DuviduLevel::Debug);

    DuviduOptions options;
    NSError error("", 0);
    // Keys before "dsn" are applied, keys after it are not.
    EXPECT_FALSE(options.validateOptions({{"debug", true}, {"release", "r"}}, &error));
    EXPECT_TRUE(options.debug);
    EXPECT_FALSE(options.releaseName);
    EXPECT_EQ(error.code(), 100);
    EXPECT_EQ(error.localizedDescription(), "URL scheme of DSN is missing");

    EXPECT_FALSE(DuviduOptions::initWithDict({{"dsn", "https://host/1"}}, &error));
    EXPECT_EQ(error.localizedDescription(), "User component of DSN is missing");
    EXPECT_FALSE(DuviduOptions::initWithDict({{"dsn", 5}}));
    auto lines = logOutput->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("] Failed to initialize DuviduOptions: Error Domain=DuviduErrorDomain Code=100 "),
              std::string::npos);
    EXPECT_TRUE(lines[1].ends_with("] Failed to initialize DuviduOptions")) << lines[1];
}

TEST(DuviduDsnTest, ParsesAndNamesWhatIsMissing)
{
    struct Row {
        const char* text;
        const char* error;
    };
    const Row rows[] = {
        {"", "URL scheme of DSN is missing"},
        {"   \n", "URL scheme of DSN is missing"},
        {"public@host/42", "URL scheme of DSN is missing"},
        {"https://pub lic@host/42", "URL scheme of DSN is missing"},
        {"ftp://public@host/42", "Unrecognized URL scheme in DSN"},
        {"HTTPS://public@host/42", "Unrecognized URL scheme in DSN"},
        {"https://public@/42", "Host component of DSN is missing"},
        {"https:public@host/42", "Host component of DSN is missing"},
        {"https://public@host:http/42", "Host component of DSN is missing"},
        {"https://public@host:-1/42", "Port component of DSN is out of range"},
        {"https://public@host:0/42", "Port component of DSN is out of range"},
        {"https://public@host:65536/42", "Port component of DSN is out of range"},
        {"https://public@[::1]:99999999999999999999/42", "Port component of DSN is out of range"},
        {"https://host/42", "User component of DSN is missing"},
        {"https://:secret@host/42", "User component of DSN is missing"},
        {"https://public@host", "Project ID path component of DSN is missing"},
        {"https://public@host/", "Project ID path component of DSN is missing"},
    };
    for (const auto& row : rows) {
        NSError error("", 0);
        EXPECT_FALSE(DuviduDsn::initWithString(row.text, &error)) << row.text;
        EXPECT_EQ(error.code(), 100) << row.text;
        EXPECT_EQ(error.localizedDescription(), row.error) << row.text;
    }

    auto dsn = DuviduDsn::initWithString("  http://key:secret@127.0.0.1:9000/base/7/\n");
    ASSERT_TRUE(dsn);
    EXPECT_EQ(dsn->url(), "http://key:secret@127.0.0.1:9000/base/7/");
    EXPECT_EQ(dsn->scheme(), "http");
    EXPECT_EQ(dsn->host(), "127.0.0.1");
    EXPECT_EQ(dsn->port(), 9000);
    EXPECT_EQ(dsn->publicKey(), "key");
    EXPECT_EQ(dsn->secretKey(), "secret");
    EXPECT_EQ(dsn->projectId(), "7");
    EXPECT_TRUE(DuviduDsn::initWithString("https://k@[::1]/1"));
}

TEST(DuviduHttpStatusCodeRangeTest, BothEndsIncluded)
{
    DuviduHttpStatusCodeRange range(500, 599);
    EXPECT_TRUE(range.isInRange(500));
    EXPECT_TRUE(range.isInRange(599));
    EXPECT_FALSE(range.isInRange(499));
    EXPECT_FALSE(range.isInRange(600));
}

}  // namespace
