// Rate limits from the service's answers, the Retry-After forms, the endpoint of a DSN and the names of the
// lost-event tables.
#include "Duvidu/DuviduRateLimits.h"

#include "Duvidu/DuviduDiscardReason.h"
#include "Duvidu/DuviduDsn.h"
#include "Duvidu/DuviduNSURLRequestBuilder.h"
#include "DuviduTestSupport.h"

using namespace duvidu;

namespace {

class DuviduRateLimitsTest : public duvidutest::DuviduTest {
protected:
    DuviduHttpResponse response(long status, std::optional<std::string> retryAfter = std::nullopt)
    {
        DuviduHttpResponse answer;
        answer.statusCode = status;
        if (retryAfter) answer.headers["retry-after"] = *retryAfter;
        return answer;
    }
    DuviduDate in(int seconds) { return clock->now + std::chrono::seconds(seconds); }

    DuviduRateLimits limits;
};

TEST_F(DuviduRateLimitsTest, RetryAfterInSecondsHoldsEveryCategoryBackUntilThen)
{
    limits.update(response(429, "60"));
    EXPECT_EQ(limits.limitEnd(DuviduDataCategory::Session), in(60));
    clock->now = in(59);
    EXPECT_TRUE(limits.isRateLimitActive(DuviduDataCategory::Error));
    clock->now = in(1);
    EXPECT_FALSE(limits.isRateLimitActive(DuviduDataCategory::Error));
}

TEST_F(DuviduRateLimitsTest, AHoldEndsAfterTheTimeAskedForEvenWhenTheClockIsSetBack)
{
    limits.update(response(429, "5"));
    clock->now -= std::chrono::hours(1);
    EXPECT_EQ(limits.limitEnd(DuviduDataCategory::Error), in(5));
    clock->uptime += 4'000'000'000;
    EXPECT_TRUE(limits.isRateLimitActive(DuviduDataCategory::Error));
    clock->uptime += 1'000'000'000;
    EXPECT_FALSE(limits.isRateLimitActive(DuviduDataCategory::Error));
}

TEST_F(DuviduRateLimitsTest, RetryAfterAsAnHttpDateInEachOfItsThreeForms)
{
    for (const char* date : {"Tue, 14 Nov 2023 22:15:20 GMT", "Tuesday, 14-Nov-23 22:15:20 GMT",
                             "Tue Nov 14 22:15:20 2023"}) {
        DuviduRateLimits fresh;
        fresh.update(response(503, date));
        EXPECT_EQ(fresh.limitEnd(DuviduDataCategory::Error), in(120)) << date;
    }
}

TEST_F(DuviduRateLimitsTest, MissingOrUnreadableRetryAfterHoldsBackSixtySecondsAndOtherAnswersNothing)
{
    for (auto header : {std::optional<std::string>(), std::optional<std::string>("soon"),
                        std::optional<std::string>("-5")}) {
        DuviduRateLimits fresh;
        fresh.update(response(429, header));
        EXPECT_EQ(fresh.limitEnd(DuviduDataCategory::Error), in(60)) << header.value_or("(none)");
    }
    for (long status : {200L, 400L, 500L}) limits.update(response(status, "60"));
    EXPECT_FALSE(limits.isRateLimitActive(DuviduDataCategory::Error));

    // A number too large for any clock is held to a year rather than wrapping into the past.
    limits.update(response(429, "99999999999999999999999999"));
    EXPECT_EQ(limits.limitEnd(DuviduDataCategory::Error), in(365 * 24 * 3600));
}

TEST(DuviduDeliveryNames, CategoriesReasonsAndItemTypes)
{
    const std::vector<std::string> categories = {"", "default", "error", "session", "transaction", "attachment",
                                                 "user_report", "profile", "unknown"};
    for (uint64_t i = 0; i < categories.size(); ++i)
        EXPECT_EQ(nameForDataCategory(static_cast<DuviduDataCategory>(i)), categories[i]);
    const std::vector<std::string> reasons = {"before_send",    "event_processor", "sample_rate",      "network_error",
                                              "queue_overflow", "cache_overflow",  "ratelimit_backoff"};
    for (uint64_t i = 0; i < reasons.size(); ++i)
        EXPECT_EQ(nameForDiscardReason(static_cast<DuviduDiscardReason>(i)), reasons[i]);
    EXPECT_EQ(dataCategoryForEnvelopeItemType("event"), DuviduDataCategory::Error);
    EXPECT_EQ(dataCategoryForEnvelopeItemType("user_report"), DuviduDataCategory::UserFeedback);
    EXPECT_EQ(dataCategoryForEnvelopeItemType("client_report"), DuviduDataCategory::Default);
}

TEST(DuviduDeliveryNames, EnvelopeEndpointAndAuthHeaderOfADsn)
{
    auto endpoint = [](const std::string& text) { return DuviduDsn::initWithString(text)->getEnvelopeEndpoint(); };
    EXPECT_EQ(endpoint("https://key@example.com/42"), "https://example.com/api/42/envelope/");
    EXPECT_EQ(endpoint("https://key:secret@example.com:8443/sub/path/42/"),
              "https://example.com:8443/sub/path/api/42/envelope/");
    EXPECT_EQ(endpoint("http://key@[::1]:9000/7"), "http://[::1]:9000/api/7/envelope/");
    EXPECT_EQ(DuviduNSURLRequestBuilder::authHeader(*DuviduDsn::initWithString("https://abc:def@example.com/42")),
              "Duvidu key=abc, client=duvidu.cocoa/8.8.0");
}

}  // namespace
