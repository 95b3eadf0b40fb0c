// Contract tests of the download hand-off: a file sent by a device comes back through a signed,
// expiring link that needs no key or token, as an attachment under its original name, from any
// instance of the service.
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

constexpr const char* kBridge = "quenor-vantle-download-bridge-v367";

class DownloadBridge : public ::testing::Test {
protected:
    // A small size limit, so "too large" needs no large upload.
    DownloadBridge() : cloud(std::map<std::string, std::string>{{"QUENOR_CLOUD_MAX_FILE_BYTES", "4096"}}) {}
    void SetUp() override { w = make_world(cloud); }

    Reply hand_over(const std::string& token, const std::string& bytes, const std::string& media_type,
                    const std::optional<std::string>& encoded_name) {
        Headers extra;
        if (encoded_name) extra.emplace_back("x-file-name", *encoded_name);
        return cloud.function(token, kBridge, bytes, media_type, extra);
    }
    // The link's path on this service (the link names the address the request came to).
    std::string link_path(const Reply& r) {
        const std::string url = r.body.value("url", "");
        EXPECT_EQ(0u, url.rfind(cloud.base_url() + "/storage/v1/object/sign/exports/", 0)) << url;
        return url.substr(cloud.base_url().size());
    }
    std::int64_t stored_files() {
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        return tx.query_one("SELECT count(*) AS n FROM stored_files")->integer("n");
    }

    TestCloud cloud;
    World w;
};

TEST_F(DownloadBridge, TheLinkDownloadsTheExactBytesUnderTheOriginalNameFromAnyInstance) {
    const std::string bytes = std::string("\xEF\xBB\xBFStyle,Colour\nH26-018,\"Navy, Dark\"\n\0\x01\xFF", 40);
    // The page percent-encodes the name as a URI component.
    Reply r = hand_over(w.token(Role::Fabric), bytes, "text/csv;charset=utf-8",
                        "Quenor-Global-Inventory-2026-03-07%20F%C3%A4rg.csv");
    ASSERT_EQ(200, r.status) << r.text;
    const std::string path = link_path(r);

    auto second = cloud.another_instance();
    for (const TestCloud* instance : {&cloud, second.get()}) {
        Reply link = instance->request("GET", path);  // plain navigation: no key, no token
        ASSERT_EQ(200, link.status) << link.text;
        EXPECT_EQ(bytes, link.text);
        EXPECT_EQ("text/csv;charset=utf-8", link.header("Content-Type"));
        // (the test client percent-decodes header values; on the wire the name is encoded)
        const std::string disposition = link.header("Content-Disposition");
        EXPECT_EQ(0u, disposition.rfind("attachment;", 0)) << disposition;
        EXPECT_NE(std::string::npos, disposition.find("filename*=UTF-8''Quenor-Global-Inventory-2026-03-07 Färg.csv"))
            << disposition;
    }
    // Without the name in the link it is still an attachment (a handed-over page never opens
    // on this origin).
    Reply plain = cloud.request("GET", path.substr(0, path.find("&download=")));
    ASSERT_EQ(200, plain.status) << plain.text;
    EXPECT_EQ(0u, plain.header("Content-Disposition").rfind("attachment;", 0)) << plain.header("Content-Disposition");
    EXPECT_EQ("nosniff", plain.header("X-Content-Type-Options"));
    // The link is signed for its own file only.
    std::string forged = path;
    forged.replace(forged.find("/exports/") + 9, 4, "AAAA");
    EXPECT_EQ(400, cloud.request("GET", forged).status);
}

TEST_F(DownloadBridge, NamesAreCleanedSoTheyNeverBecomePathsOrHeaders) {
    struct Case { std::string sent, served; };
    const Case cases[] = {
        {"..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"report.csv%0D%0ASet-Cookie%3A%20stolen%3D1", "report.csvSet-Cookie: stolen=1"},
        {"%0D%0A", "download"},
    };
    for (const auto& c : cases) {
        Reply r = hand_over(w.token(Role::ShipmentFacility), "a,b\n", "text/html%0D%0AX-Evil:%201", c.sent);
        ASSERT_EQ(200, r.status) << c.sent << " " << r.text;
        const std::string path = link_path(r);
        EXPECT_EQ(std::string::npos, path.find("..")) << path;
        Reply link = cloud.request("GET", path);
        ASSERT_EQ(200, link.status) << c.sent;
        EXPECT_EQ("a,b\n", link.text);
        EXPECT_NE(std::string::npos, link.header("Content-Disposition").find("filename*=UTF-8''" + c.served))
            << c.sent << ": " << link.header("Content-Disposition");
        EXPECT_EQ("", link.header("Set-Cookie")) << c.sent;
        EXPECT_EQ("", link.header("X-Evil")) << c.sent;
        EXPECT_EQ("application/octet-stream", link.header("Content-Type")) << "a media type with a line break is not one";
    }
    store::Tx tx(cloud.db().connection(), store::TxMode::Read);
    for (const auto& row : tx.query("SELECT file_name, path FROM stored_files")) {
        EXPECT_EQ(std::string::npos, row.text("file_name").find_first_of("/\\\r\n")) << row.text("file_name");
        EXPECT_EQ(std::string::npos, row.text("path").find("..")) << row.text("path");
    }
}

TEST_F(DownloadBridge, RefusalsSayWhyAndStoreNothing) {
    auto error_of = [](const Reply& r) { return r.body.is_object() ? r.body.value("error", "") : r.text; };
    struct Case { std::string what; Reply reply; int status; std::string error; };
    const Case cases[] = {
        {"above the size limit", hand_over(w.token(Role::Buyer), std::string(5000, 'x'), "text/csv", "big.csv"), 413,
         "The file is larger than 4096 bytes and cannot be handed over."},
        {"empty", hand_over(w.token(Role::Buyer), "", "text/csv", "empty.csv"), 400, "The file is empty."},
        {"no name", hand_over(w.token(Role::Buyer), "a", "text/csv", std::nullopt), 400, "The file has no name."},
        {"bad token", hand_over("not-a-token", "a", "text/csv", "a.csv"), 401, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, c.reply.status) << c.what << ": " << c.reply.text;
        if (!c.error.empty()) {
            EXPECT_EQ(c.error, error_of(c.reply)) << c.what;
        }
    }
    EXPECT_EQ(0, stored_files());
    // Exactly at the limit is accepted.
    EXPECT_EQ(200, hand_over(w.token(Role::Buyer), std::string(4096, 'x'), "text/csv", "edge.csv").status);
}

TEST_F(DownloadBridge, ExpiredFilesAreDeleted) {
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        tx.exec("INSERT INTO stored_files(id, bucket, path, file_name, content_type, bytes, size, created_at, expires_at)"
                " VALUES ('old', 'exports', 'x/old.csv', 'old.csv', 'text/csv', 'a', 1, '2026-01-01T00:00:00.000Z', ?1)",
                {now_epoch() - 10});
        tx.commit();
    }
    ASSERT_EQ(200, hand_over(w.token(Role::Owner), "new", "text/csv", "new.csv").status);
    store::Tx tx(cloud.db().connection(), store::TxMode::Read);
    EXPECT_FALSE(tx.query_one("SELECT 1 FROM stored_files WHERE id = 'old'").has_value());
    EXPECT_EQ(1, tx.query_one("SELECT count(*) AS n FROM stored_files")->integer("n"));
}

}  // namespace
}  // namespace quenor::testing
