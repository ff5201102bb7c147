// Telegram signal subscriptions, support chat and reviews with photo uploads.
#include "fixture.hpp"

namespace varnel::test {

std::vector<std::string> ServerTest::extra_args() { return {}; }

namespace {

using nlohmann::json;

class Community : public ServerTest {
 protected:
  Reply submit_review(const std::string& token, const std::string& rating, const std::string& body,
                      const std::string& image = "", const std::string& filename = "photo.png") const {
    std::vector<std::tuple<std::string, std::string, std::string>> parts = {{"rating", "", rating}, {"body", "", body}};
    if (!image.empty()) parts.emplace_back("image", filename, image);
    std::string type;
    const std::string form = multipart_body(parts, type);
    return client().request("POST", "/api/reviews/submit", form, token, {{"Content-Type", type}});
  }
};

const std::string k_png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(64, 'x');

TEST_F(Community, TelegramSubscriptionCompletesThroughTheBot) {
  const auto t = new_user("signals");
  auto first = client().post("/api/telegram/subscribe", {{"bot_sku", "bot-boom-sentinel"}}, t);
  ASSERT_EQ(first.status, 200u);
  EXPECT_FALSE(first.json["already_subscribed"].get<bool>());
  const std::string link = first.json["deep_link"];
  ASSERT_EQ(link.rfind("https://t.me/", 0), 0u);
  EXPECT_TRUE(client().get("/api/telegram/subscriptions", t).json["subscribed"].empty());

  const std::string token = link.substr(link.find("start=") + 6);
  ASSERT_EQ(client().post("/dev/telegram/start", {{"token", token}}).status, 200u);
  EXPECT_EQ(client().post("/dev/telegram/start", {{"token", token}}).status, 404u);  // a link works once
  EXPECT_EQ(client().get("/api/telegram/subscriptions", t).json["subscribed"], json::array({"bot-boom-sentinel"}));
  EXPECT_TRUE(client().post("/api/telegram/subscribe", {{"bot_sku", "bot-boom-sentinel"}}, t).json["already_subscribed"].get<bool>());
  EXPECT_EQ(client().post("/api/telegram/subscribe", {{"bot_sku", "bot-unknown"}}, t).status, 404u);
}

TEST_F(Community, SupportConversationWithRepliesAndUnreadCounts) {
  const auto t = new_user("support");
  auto conv = client().post("/api/support/conversations/create", {{"title", "Deposit question"}}, t);
  ASSERT_EQ(conv.status, 200u);
  const int64_t id = conv.json["id"];
  EXPECT_EQ(conv.json["unread_count"], 0);

  auto sent = client().post("/api/support/send", {{"conversation_id", id}, {"body", "Hello\nthere"}}, t);
  ASSERT_EQ(sent.status, 200u);
  EXPECT_EQ(sent.json["direction"], "out");
  EXPECT_EQ(sent.json["delivered"], true);
  EXPECT_FALSE(sent.json.contains("reply_preview"));

  auto answer = client().post("/dev/support/reply", {{"conversation_id", id}, {"body", "Hi, how can we help?"}});
  ASSERT_EQ(answer.status, 200u);
  auto poll = client().get("/api/support/poll", t);
  ASSERT_EQ(poll.json["messages"].size(), 2u);
  EXPECT_EQ(poll.json["messages"][1]["direction"], "in");
  EXPECT_EQ(poll.json["unread_count"], 1);
  auto list = client().get("/api/support/conversations", t).json["conversations"];
  EXPECT_EQ(list[0]["preview"], "Hi, how can we help?");
  EXPECT_EQ(list[0]["unread_count"], 1);

  auto reply = client().post("/api/support/send", {{"conversation_id", id}, {"body", "Thanks"}, {"reply_to_message_id", answer.json["id"]}}, t);
  EXPECT_EQ(reply.json["reply_preview"]["direction"], "in");
  EXPECT_EQ(reply.json["reply_preview"]["body"], "Hi, how can we help?");

  ASSERT_EQ(client().post("/api/support/mark_read", {{"conversation_id", id}}, t).status, 200u);
  EXPECT_EQ(client().get("/api/support/poll", t).json["unread_count"], 0);
  ASSERT_EQ(client().post("/api/support/conversations/rename", {{"id", id}, {"title", "Deposits"}}, t).status, 200u);
  EXPECT_EQ(client().get("/api/support/conversations", t).json["conversations"][0]["title"], "Deposits");
}

TEST_F(Community, SupportRefusesOtherUsersConversationsAndBadInput) {
  const auto owner = new_user("support-owner");
  const auto other = new_user("support-other");
  const int64_t id = client().post("/api/support/conversations/create", {{"title", "Mine"}}, owner).json["id"];
  const int64_t other_id = client().post("/api/support/conversations/create", {{"title", "Theirs"}}, other).json["id"];
  const int64_t foreign_msg = client().post("/api/support/send", {{"conversation_id", other_id}, {"body", "x"}}, other).json["id"];

  struct Case {
    const char* path;
    json body;
    unsigned status;
  };
  const Case cases[] = {
      {"/api/support/send", {{"conversation_id", other_id}, {"body", "peek"}}, 404},
      {"/api/support/conversations/rename", {{"id", other_id}, {"title", "mine now"}}, 404},
      {"/api/support/mark_read", {{"conversation_id", other_id}}, 404},
      {"/api/support/send", {{"conversation_id", id}, {"body", "quote"}, {"reply_to_message_id", foreign_msg}}, 400},
      {"/api/support/send", {{"conversation_id", id}, {"body", "   "}}, 400},
      {"/api/support/conversations/create", {{"title", ""}}, 400},
      {"/api/support/send", {{"conversation_id", "1"}, {"body", "x"}}, 400},
  };
  for (const auto& c : cases) EXPECT_EQ(client().post(c.path, c.body, owner).status, c.status) << c.path << c.body;
  EXPECT_TRUE(client().get("/api/support/poll", owner).json["messages"].empty());
  EXPECT_EQ(client().get("/api/support/conversations", owner).json["conversations"].size(), 1u);
}

TEST_F(Community, ReviewWithPhotoIsModeratedBeforeItIsPublic) {
  const auto t = new_user("reviewer");
  auto r = submit_review(t, "5", "  Great app  ", k_png);
  ASSERT_EQ(r.status, 200u) << r.body;
  auto mine = client().get("/api/reviews/mine", t).json["review"];
  EXPECT_EQ(mine["status"], "pending");
  EXPECT_EQ(mine["body"], "Great app");
  const std::string image = mine["image_path"];
  EXPECT_NE(image.find(".png"), std::string::npos);
  EXPECT_EQ(image.find("photo"), std::string::npos);  // the client's name is not used

  auto served = client().get("/uploads/reviews/" + image);
  EXPECT_EQ(served.status, 200u);
  EXPECT_EQ(served.headers["content-type"], "image/png");
  EXPECT_EQ(served.body, k_png);

  auto has_public = [&] {
    const auto list = client().get("/api/reviews", t);
    for (const auto& rv : list.json["reviews"])
      if (rv["id"] == mine["id"]) return true;
    return false;
  };
  EXPECT_FALSE(has_public());
  EXPECT_EQ(submit_review(t, "4", "Second one").status, 409u);  // one review at a time
  ASSERT_EQ(client().post("/dev/reviews/moderate", {{"id", mine["id"]}, {"status", "approved"}, {"reply", "Thank you!"}}).status, 200u);
  EXPECT_TRUE(has_public());
  auto reviews = client().get("/api/reviews", t).json["reviews"];
  EXPECT_EQ(reviews[0]["admin_reply"], "Thank you!");
  EXPECT_FALSE(reviews[0].contains("status"));
  EXPECT_FALSE(reviews[0].contains("email"));

  // After a rejection a new review may be written.
  ASSERT_EQ(client().post("/dev/reviews/moderate", {{"id", mine["id"]}, {"status", "rejected"}}).status, 200u);
  EXPECT_EQ(submit_review(t, "4", "Second try").status, 200u);
}

TEST_F(Community, ReviewUploadChecksContentAndFields) {
  const auto t = new_user("upload");
  struct Case {
    const char* what;
    std::string rating, body, image, filename;
    unsigned status;
    const char* code;
  };
  const Case cases[] = {
      {"no rating", "0", "Fine", "", "", 400, "invalid_rating"},
      {"rating not a number", "five", "Fine", "", "", 400, "invalid_rating"},
      {"blank body", "4", "   ", "", "", 400, "invalid_body"},
      {"svg named png", "4", "Fine", "<svg onload=alert(1)></svg>", "x.png", 400, "invalid_image"},
      {"gif", "4", "Fine", "GIF89a.........", "x.gif", 400, "invalid_image"},
      {"too large", "4", "Fine", k_png + std::string(5 * 1024 * 1024, 'x'), "x.png", 413, "image_too_large"},
  };
  for (const auto& c : cases) {
    auto r = submit_review(t, c.rating, c.body, c.image, c.filename);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.error_code(), c.code) << c.what;
  }
  auto not_form = client().post("/api/reviews/submit", {{"rating", 5}, {"body", "json"}}, t);
  EXPECT_EQ(not_form.status, 400u);
  EXPECT_TRUE(client().get("/api/reviews/mine", t).json["review"].is_null());
  EXPECT_EQ(submit_review("", "5", "x").status, 401u);

  for (const char* path : {"/uploads/reviews/../varnel.db", "/uploads/reviews/..%2Fvarnel.db", "/uploads/reviews/jwt_secret",
                           "/uploads/reviews/0123456789abcdef0123456789abcdef.png"})
    EXPECT_EQ(client().get(path).status, 404u) << path;
}

}  // namespace
}  // namespace varnel::test
