// Message lint: the client reacts to words in the texts it shows. "session" in a scanner error
// restarts the scanner session; "rate", "too many", "captcha" and the credential phrases in a
// sign-in or context error replace it with a misleading sign-in text.
#include "core/messages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "auth/service.hpp"
#include "http/texts.hpp"
#include "rpc/messages.hpp"

namespace quenor {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool contains(std::string_view text, const char* word) { return lower(text).find(word) != std::string::npos; }

const char* kSignInTriggers[] = {"rate", "too many", "captcha", "invalid login credentials", "invalid_credentials",
                                 "email not confirmed", "email_not_confirmed"};

}  // namespace

TEST(MessageLint, NoServiceMessageTriggersASignInText) {
    for (const Message* m : all_messages())
        for (const char* word : kSignInTriggers) EXPECT_FALSE(contains(m->text, word)) << m->code << " \"" << m->text << "\" contains " << word;
}

TEST(MessageLint, OnlyTheScannerSessionRefusalSaysSession) {
    int naming = 0;
    for (const Message* m : all_messages()) {
        const bool says = contains(m->text, "session");
        EXPECT_EQ(says, may_name_session(*m)) << m->code << " \"" << m->text << "\"";
        naming += says;
    }
    EXPECT_EQ(naming, 1);
}

TEST(MessageLint, OwnMessagesHaveUniqueCodesAndStartLikeASentence) {
    std::set<std::string_view> codes;
    for (const Message* m : all_messages()) {
        EXPECT_TRUE(codes.insert(m->code).second) << "code used twice: " << m->code;
        if (m->code.substr(0, 2) != "QN") continue;  // hosted texts keep their hosted spelling
        ASSERT_FALSE(m->text.empty()) << m->code;
        const char first = m->text.front();  // a capital, or a value such as "{colour} already uses ..."
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(first)) || first == '{') << m->code << " \"" << m->text << "\"";
    }
}

TEST(MessageLint, SignInTextsSayOnlyWhatTheyMean) {
    using namespace auth::text;
    // text, the client reaction it must trigger (or none)
    const std::pair<const char*, const char*> texts[] = {
        {kInvalidCredentials, "invalid login credentials"}, {kEmailNotConfirmed, "email not confirmed"},
        {kRateLimited, "rate"},         {kUserBanned, nullptr},        {kMissingEmail, nullptr},      {kEmailInvalid, nullptr},
        {kUnsupportedGrant, nullptr},   {kRefreshInvalid, nullptr},    {kRefreshNotFound, nullptr},
        {kRefreshAlreadyUsed, nullptr}, {kRefreshUserBanned, nullptr}, {kVerifyNeedsType, nullptr},
        {kVerifyNeedsToken, nullptr},   {kVerifyOnlyHash, nullptr},    {kVerifyBadType, nullptr},
        {kVerifyExpired, nullptr},      {kBadJson, nullptr},           {kDatabaseError, nullptr},
    };
    for (const auto& [text, meant] : texts) {
        for (const char* word : kSignInTriggers)
            if (!meant || std::string(word) != meant) EXPECT_FALSE(contains(text, word)) << "\"" << text << "\" contains " << word;
        if (meant) EXPECT_TRUE(contains(text, meant)) << text;
        // A refresh failure during a scan must not restart the scanner session.
        EXPECT_FALSE(contains(text, "session")) << text;
    }
}

TEST(MessageLint, GatewayTextsTriggerNothing) {
    for (const char* t : http::gateway_texts()) {
        for (const char* word : kSignInTriggers) EXPECT_FALSE(contains(t, word)) << "\"" << t << "\" contains " << word;
        EXPECT_FALSE(contains(t, "session")) << t;
    }
}

TEST(MessageLint, EveryCatalogueEntryInTheSourcesIsListed) {
    // Messages defined anywhere in the service's sources must be in all_messages().
    std::set<std::string> defined;
    const std::regex def(R"(constexpr\s+Message\s+(k\w+)\s*\{)");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QUENOR_CLOUD_SOURCE_DIR)) {
        const auto ext = entry.path().extension();
        if (entry.path().string().find("/tests/") != std::string::npos || (ext != ".hpp" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        for (std::sregex_iterator it(text.begin(), text.end(), def), end; it != end; ++it) defined.insert((*it)[1]);
    }
    EXPECT_EQ(defined.size(), all_messages().size()) << "a Message is defined but missing from all_messages()";
}

}  // namespace quenor
