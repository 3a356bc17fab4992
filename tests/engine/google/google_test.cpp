#include "engine/google/google_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/run/history_log.h"
#include "engine/run/submit_run.h"
#include "tests/support/fake_google.h"
#include "tests/support/temp_dir.h"

namespace quaymark {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeGoogle;
using ::testing::HasSubstr;
using testing::InspectionBody;
using ::testing::Not;

class Follower : public RunObserver {
public:
    void RunStarted(int, int, int) override {}
    void AddressStarted(const std::string&) override {}
    void EngineStarted(std::string_view) override {}
    void RequestDone() override {}
    void FailureRecorded(const FailureRecord&) override {}
    void WaitStarted(std::string_view, std::chrono::seconds, std::string_view why) override {
        waits.emplace_back(why);
    }
    void WaitEnded() override {}
    void RunEnded() override {}
    std::vector<std::string> waits;
};

class NoPrompt : public FetchPrompt {
public:
    void ShowCannotOpenConnection() override {}
    std::optional<Credentials> AskCredentials(const std::string&) override { return {}; }
};

// Every file a service-account key must not be is refused with its reason.
TEST(ServiceKey, TakesOnlyAServiceAccountsRsaKey) {
    const FakeGoogle google;
    const KeyReading good = ReadServiceKey(google.KeyFile());
    ASSERT_TRUE(good.key);
    EXPECT_EQ(good.key->clientEmail, FakeGoogle::kAccount);
    nlohmann::json other = nlohmann::json::parse(google.KeyFile());
    other["type"] = "authorized_user";
    nlohmann::json keyless = nlohmann::json::parse(google.KeyFile());
    keyless.erase("private_key");
    nlohmann::json broken = nlohmann::json::parse(google.KeyFile());
    broken["private_key"] = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    EXPECT_EQ(ReadServiceKey("<html>").problem, KeyProblem::NotJson);
    EXPECT_EQ(ReadServiceKey(other.dump()).problem, KeyProblem::NotServiceAccount);
    EXPECT_EQ(ReadServiceKey(keyless.dump()).problem, KeyProblem::NoPrivateKey);
    EXPECT_EQ(ReadServiceKey(broken.dump()).problem, KeyProblem::BadPrivateKey);
    EXPECT_EQ(ReadServiceKey(std::string(kMaxKeyFileBytes + 1, ' ')).problem, KeyProblem::TooLarge);
}

class GoogleRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        opened_ = History::Open(dir_.path() / "history.sqlite");
        ASSERT_TRUE(opened_.history);
        writer_ = std::make_unique<HistoryWriter>(*opened_.history);
        google_.Properties(R"({"siteEntry":[
            {"siteUrl":"https://www.example.test/","permissionLevel":"siteOwner"},
            {"siteUrl":"sc-domain:shop.example.test","permissionLevel":"siteFullUser"},
            {"siteUrl":"https://unverified.example.test/","permissionLevel":"siteUnverifiedUser"}]})");
    }

    RunResult Run(std::vector<std::string> pages, int dailyQuota = 2000) {
        HistoryStores stores(*writer_);
        SubmitJob job{.items = std::move(pages),
                      .errorPageDir = dir_.path(),
                      .classic = false,
                      .indexNow = {.settings = {.checkPages = false, .letThrough = {"*"}}},
                      .google = {.key = google_.Key(),
                                 .retry = {.second = std::chrono::milliseconds(1)},
                                 .dailyQuota = dailyQuota},
                      .retry = {},
                      .routing = google_.Routing()};
        stores.Attach(job);
        SubmitRun run(std::move(job), prompt_, follower_);
        RunResult result = run.SubmitWorker();
        writer_->Flush();
        return result;
    }

    testing::TempDir dir_;
    FakeGoogle google_;
    Follower follower_;
    NoPrompt prompt_;
    History::Opened opened_;
    std::unique_ptr<HistoryWriter> writer_;
};

// Signed in once with a verified assertion; pages matched to URL-prefix and domain properties,
// a site without one told once; the site's sitemap submitted once a day; a 401 costs one new token,
// a 429 a wait; what is beyond the day's quota waits; what Google said is kept and told.
TEST_F(GoogleRunTest, InspectsWithinTheQuotaAndKeepsWhatGoogleSaid) {
    writer_->RememberSitemaps(
        {{.site = "https://www.example.test/", .sitemap = "https://www.example.test/sitemap.xml"}});
    google_.Inspections(
        "https://www.example.test/b",
        {{.status = 429, .retryAfter = "1"},
         {.body = InspectionBody("NEUTRAL", "Discovered - currently not indexed")}});
    const RunResult first = Run(
        {"https://www.example.test/a", "https://www.example.test/b", "https://shop.example.test/c",
         "https://unverified.example.test/d", "https://www.example.test/e"},
        2);
    EXPECT_FALSE(first.failed);
    EXPECT_EQ(google_.tokens(), 1);
    EXPECT_THAT(google_.submitted(),
                ElementsAre("/webmasters/v3/sites/https%3A%2F%2Fwww.example.test%2F/sitemaps/"
                            "https%3A%2F%2Fwww.example.test%2Fsitemap.xml"));
    EXPECT_THAT(google_.inspected(),
                ElementsAre("https://www.example.test/a", "https://www.example.test/b",
                            "https://www.example.test/b", "https://shop.example.test/c"));
    EXPECT_THAT(follower_.waits, ElementsAre("too many requests"));
    EXPECT_THAT(first.notes, ElementsAre(HasSubstr("Let through the gate"),
                                         HasSubstr("https://unverified.example.test/ has no "
                                                   "property"),
                                         "Google Search Console: 2 pages indexed, 1 not indexed "
                                         "(1 Discovered - currently not indexed), 1 waiting for "
                                         "the next run."));
    const auto kept = opened_.history->Inspections();
    EXPECT_EQ(kept.at("https://shop.example.test/c").property, "sc-domain:shop.example.test");
    EXPECT_EQ(kept.at("https://www.example.test/b").coverage, "Discovered - currently not indexed");

    // The next run: the sitemap was submitted today, the pages inspected are unchanged, and a
    // revoked token is replaced once.
    google_.RevokeTokens();
    const RunResult second = Run({"https://www.example.test/a", "https://www.example.test/e",
                                  "https://unverified.example.test/d"});
    EXPECT_FALSE(second.failed);
    EXPECT_THAT(second.notes, Not(Contains(HasSubstr("has no property")))) << "told once";
    EXPECT_EQ(google_.submitted().size(), 1u);
    EXPECT_EQ(google_.tokens(), 2);
    EXPECT_EQ(google_.inspected().back(), "https://www.example.test/e");
    EXPECT_EQ(google_.inspected().size(), 5u);
}

// A property that will not have the account is told with the property and the account, and
// its request can be sent again as it was; the key never reaches a page or a line.
TEST_F(GoogleRunTest, AnAccountThatIsNotAnOwnerIsToldWithWhatToDo) {
    google_.Inspections("https://www.example.test/a",
                        {{.status = 403,
                          .body = R"({"error":{"code":403,"message":"User does not have)"
                                  R"( sufficient permission for site"}})"}});
    const RunResult result = Run({"https://www.example.test/a", "https://www.example.test/b"});
    EXPECT_TRUE(result.failed);
    ASSERT_EQ(result.FailureList.size(), 1u);
    EXPECT_EQ(FailureLine(result.FailureList[0]),
              "Google Search Console: the service account is not an owner of "
              "https://www.example.test/ (403): User does not have sufficient permission for "
              "site. inspection of https://www.example.test/a");
    EXPECT_THAT(google_.inspected(), ElementsAre("https://www.example.test/a"))
        << "the property's other pages wait";
    std::ifstream page(result.FailureList[0].page);
    const std::string text((std::istreambuf_iterator<char>(page)), {});
    EXPECT_THAT(text, AllOf(HasSubstr(FakeGoogle::kAccount), Not(HasSubstr("PRIVATE KEY"))));
    ASSERT_EQ(result.ResubmitList.size(), 1u);

    HistoryStores stores(*writer_);
    SubmitJob job{.mode = SubmitJob::Resend,
                  .items = {},
                  .resendItems = result.ResubmitList,
                  .errorPageDir = dir_.path(),
                  .indexNow = {.settings = {}},
                  .google = {.key = google_.Key()},
                  .retry = {},
                  .routing = google_.Routing()};
    stores.Attach(job);
    SubmitRun resend(std::move(job), prompt_, follower_);
    EXPECT_FALSE(resend.SubmitWorker().failed);
    writer_->Flush();
    EXPECT_EQ(opened_.history->Inspections().at("https://www.example.test/a").verdict, "PASS");
}

// A token refused even when new costs one new token, not one per page: Google stops for the
// run, its pages wait, and the failure is told once. A sitemap goes once, to the property that
// covers it, though a nested property holds pages of its site too.
TEST_F(GoogleRunTest, ASecondRefusedTokenStopsGoogleAndASitemapGoesToItsOwnProperty) {
    google_.Properties(R"({"siteEntry":[
        {"siteUrl":"https://www.example.test/","permissionLevel":"siteOwner"},
        {"siteUrl":"https://www.example.test/blog/","permissionLevel":"siteOwner"}]})");
    writer_->RememberSitemaps(
        {{.site = "https://www.example.test/", .sitemap = "https://www.example.test/sitemap.xml"}});
    const FakeGoogle::Answer refused{.status = 401, .body = R"({"error":{"code":401}})"};
    google_.Inspections("https://www.example.test/c", {refused, refused});
    const RunResult result =
        Run({"https://www.example.test/blog/a", "https://www.example.test/blog/b",
             "https://www.example.test/c", "https://www.example.test/d"});
    EXPECT_THAT(google_.submitted(),
                ElementsAre("/webmasters/v3/sites/https%3A%2F%2Fwww.example.test%2F/sitemaps/"
                            "https%3A%2F%2Fwww.example.test%2Fsitemap.xml"));
    EXPECT_EQ(google_.tokens(), 2);
    EXPECT_THAT(google_.inspected(),
                ElementsAre("https://www.example.test/c", "https://www.example.test/c"));
    EXPECT_TRUE(result.failed);
    ASSERT_EQ(result.FailureList.size(), 1u);
    EXPECT_THAT(result.notes, Contains(HasSubstr("3 waiting for the next run")));
    EXPECT_EQ(opened_.history->GooglePending().size(), 4u);
}

// Every inspection sent counts against the day's quota, a page inspected again too.
TEST_F(GoogleRunTest, EveryInspectionSentCountsAgainstTheDaysQuota) {
    const std::string page = "https://www.example.test/a";
    Run({page}, 2);
    ASSERT_EQ(opened_.history->KeepPageChecks({{.address = page,
                                                .verdict = "indexable",
                                                .textChangedAt = std::time(nullptr) + 60,
                                                .checkedAt = std::time(nullptr)}}),
              "");
    Run({page}, 2);
    Run({"https://www.example.test/b"}, 2);
    EXPECT_THAT(google_.inspected(), ElementsAre(page, page)) << "b waits for tomorrow";
    EXPECT_EQ(opened_.history->InspectionsSince(0).at("https://www.example.test/"), 2);
}

// Google's texts are bounded without cutting a character in two.
TEST(GoogleAnswers, BoundedTextsEndOnACharacter) {
    std::string accented;
    while (accented.size() < 600) {
        accented += "\xC3\xA9";  // é
    }
    const std::optional<Inspection> read = ReadInspection(InspectionBody("PASS", "x" + accented));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->coverage.size(), 511u);
    EXPECT_EQ(read->coverage.back(), '\xA9');
}

}  // namespace
}  // namespace quaymark
