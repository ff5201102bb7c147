// Telegram signal subscriptions, support chat and reviews with photo uploads.
#include <filesystem>
#include <future>

#include "db.hpp"
#include "fixture.hpp"

namespace varnel::test {

// Exercises the Telegram subscriptions, support chat and reviews of a running server over HTTP. A
// test registers its own user, acts through client() with that user's token, and calls the /dev/
// routes without a token to play the bot, the support staff or the review moderator. Reviews go
// through submit_review, which packs the fields and an optional photo into a multipart form. Most
// checks read the result back through a second route, and a few look at the server's data
// directory instead. The last test starts servers of its own on a separate directory, because it
// needs an older database.
std::vector<std::string> ServerTest::extra_args() { return {}; }

namespace {

using nlohmann::json;

class Community : public ServerTest {
 protected:
  // Sends the review as the web form would and returns the reply unchecked, so the same helper
  // serves accepted and refused submissions. An empty image leaves the image part out altogether,
  // and filename is then unused. Everything it builds is local to the call, which matters because
  // the concurrent test runs it on many threads at once.
  Reply submit_review(const std::string& token, const std::string& rating, const std::string& body,
                      const std::string& image = "", const std::string& filename = "photo.png") const {
    // Each tuple is field name, file name, content. Plain text fields carry an empty file name.
    std::vector<std::tuple<std::string, std::string, std::string>> parts = {{"rating", "", rating},
                                                                            {"body", "", body}};
    if (!image.empty()) parts.emplace_back("image", filename, image);
    // multipart_body fills this in. It has to go out as the Content-Type of the same request,
    // since a multipart header names the boundary that separates the parts of the form.
    std::string type;
    const std::string form = multipart_body(parts, type);
    return client().request("POST", "/api/reviews/submit", form, token, {{"Content-Type", type}});
  }
};

// A whole 1x1 PNG (header, pixels, end), so it is stored as sent.
const std::string k_png(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "\x63\xf8\xbf\x49\xe5\x3f\0\x07\x5e\x02\xd5\x3b\xb9\x87\x42\0\0\0\0IEND\xae\x42\x60\x82",
    70);

// Subscribing takes two steps: the subscribe call only hands out a deep link, and the subscription
// exists once the bot has received the start token from that link. The list is therefore checked
// both before and after the bot's step.
TEST_F(Community, TelegramSubscriptionCompletesThroughTheBot) {
  const auto t = new_user("signals");
  auto first = client().post("/api/telegram/subscribe", {{"bot_sku", "bot-boom-sentinel"}}, t);
  ASSERT_EQ(first.status, 200u);
  EXPECT_FALSE(first.json["already_subscribed"].get<bool>());
  const std::string link = first.json["deep_link"];
  // rfind with position 0 can match only at the very beginning, so this is a "starts with" check.
  ASSERT_EQ(link.rfind("https://t.me/", 0), 0u);
  EXPECT_TRUE(client().get("/api/telegram/subscriptions", t).json["subscribed"].empty());

  // Skips the six characters of "start=" and takes the rest of the link, so the token has to be
  // the last thing in it.
  const std::string token = link.substr(link.find("start=") + 6);
  // No user token is sent here: the server must find both the user and the bot from the start
  // token alone.
  ASSERT_EQ(client().post("/dev/telegram/start", {{"token", token}}).status, 200u);
  EXPECT_EQ(client().post("/dev/telegram/start", {{"token", token}}).status, 404u);  // a link works once
  EXPECT_EQ(client().get("/api/telegram/subscriptions", t).json["subscribed"],
            json::array({"bot-boom-sentinel"}));
  // The same request that gave a link at first now reports the finished subscription.
  EXPECT_TRUE(client()
                  .post("/api/telegram/subscribe", {{"bot_sku", "bot-boom-sentinel"}}, t)
                  .json["already_subscribed"]
                  .get<bool>());
  EXPECT_EQ(client().post("/api/telegram/subscribe", {{"bot_sku", "bot-unknown"}}, t).status, 404u);
}

// Directions are seen from the user's side: "out" is what the user wrote, "in" is what support
// answered. The steps build on each other, as the unread count and the preview depend on the
// messages sent before.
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
  // A message that quotes nothing has no reply_preview key at all, rather than a null one.
  EXPECT_FALSE(sent.json.contains("reply_preview"));

  auto answer =
      client().post("/dev/support/reply", {{"conversation_id", id}, {"body", "Hi, how can we help?"}});
  ASSERT_EQ(answer.status, 200u);
  auto poll = client().get("/api/support/poll", t);
  // The poll returns the user's own message too, oldest first, so the answer is at index 1. The
  // size is asserted because the next line indexes into the list.
  ASSERT_EQ(poll.json["messages"].size(), 2u);
  EXPECT_EQ(poll.json["messages"][1]["direction"], "in");
  // Two messages but one unread: the user's own message does not count.
  EXPECT_EQ(poll.json["unread_count"], 1);
  auto list = client().get("/api/support/conversations", t).json["conversations"];
  EXPECT_EQ(list[0]["preview"], "Hi, how can we help?");
  EXPECT_EQ(list[0]["unread_count"], 1);

  // Only the id of the quoted message is sent. The direction and text of the preview come from
  // what the server has stored for it.
  auto reply = client().post(
      "/api/support/send",
      {{"conversation_id", id}, {"body", "Thanks"}, {"reply_to_message_id", answer.json["id"]}}, t);
  EXPECT_EQ(reply.json["reply_preview"]["direction"], "in");
  EXPECT_EQ(reply.json["reply_preview"]["body"], "Hi, how can we help?");

  // Fetching messages does not mark them read: the count was 1 in the poll and still 1 in the list
  // after it. Only this call brings it to 0.
  ASSERT_EQ(client().post("/api/support/mark_read", {{"conversation_id", id}}, t).status, 200u);
  EXPECT_EQ(client().get("/api/support/poll", t).json["unread_count"], 0);
  // Rename names the conversation "id", while send and mark_read call it "conversation_id".
  ASSERT_EQ(client().post("/api/support/conversations/rename", {{"id", id}, {"title", "Deposits"}}, t).status,
            200u);
  EXPECT_EQ(client().get("/api/support/conversations", t).json["conversations"][0]["title"], "Deposits");
}

// Another user's conversation is answered with 404, just as if it did not exist. Quoting a foreign
// message inside one's own conversation gives 400 instead, because there the conversation is found
// and only the field is wrong.
TEST_F(Community, SupportRefusesOtherUsersConversationsAndBadInput) {
  const auto owner = new_user("support-owner");
  const auto other = new_user("support-other");
  const int64_t id =
      client().post("/api/support/conversations/create", {{"title", "Mine"}}, owner).json["id"];
  const int64_t other_id =
      client().post("/api/support/conversations/create", {{"title", "Theirs"}}, other).json["id"];
  // A real message in a real conversation, so the refusal below comes from whose it is and not
  // from an unknown id.
  const int64_t foreign_msg =
      client().post("/api/support/send", {{"conversation_id", other_id}, {"body", "x"}}, other).json["id"];

  struct Case {
    const char* path;
    json body;
    unsigned status;
  };
  // Each case is sent as the owner. A body of three spaces counts as empty, and a conversation id
  // given as the text "1" is refused rather than converted to a number.
  const Case cases[] = {
      {"/api/support/send", {{"conversation_id", other_id}, {"body", "peek"}}, 404},
      {"/api/support/conversations/rename", {{"id", other_id}, {"title", "mine now"}}, 404},
      {"/api/support/mark_read", {{"conversation_id", other_id}}, 404},
      {"/api/support/send",
       {{"conversation_id", id}, {"body", "quote"}, {"reply_to_message_id", foreign_msg}},
       400},
      {"/api/support/send", {{"conversation_id", id}, {"body", "   "}}, 400},
      {"/api/support/conversations/create", {{"title", ""}}, 400},
      {"/api/support/send", {{"conversation_id", "1"}, {"body", "x"}}, 400},
  };
  for (const auto& c : cases)
    EXPECT_EQ(client().post(c.path, c.body, owner).status, c.status) << c.path << c.body;
  // The refused calls must leave nothing behind: no message for the owner, and only the one
  // conversation created above, so the empty title made none.
  EXPECT_TRUE(client().get("/api/support/poll", owner).json["messages"].empty());
  EXPECT_EQ(client().get("/api/support/conversations", owner).json["conversations"].size(), 1u);
}

TEST_F(Community, ReviewWithPhotoIsModeratedBeforeItIsPublic) {
  const auto t = new_user("reviewer");
  // The spaces around the text are deliberate: the stored body is expected without them.
  auto r = submit_review(t, "5", "  Great app  ", k_png);
  ASSERT_EQ(r.status, 200u) << r.body;
  auto mine = client().get("/api/reviews/mine", t).json["review"];
  EXPECT_EQ(mine["status"], "pending");
  EXPECT_EQ(mine["body"], "Great app");
  // image_path is a bare file name; whoever shows the photo has to put /uploads/reviews/ in front
  // of it.
  const std::string image = mine["image_path"];
  EXPECT_NE(image.find(".png"), std::string::npos);
  EXPECT_EQ(image.find("photo"), std::string::npos);  // the client's name is not used

  // Fetched without a token, while the review is still pending.
  auto served = client().get("/uploads/reviews/" + image);
  EXPECT_EQ(served.status, 200u);
  EXPECT_EQ(served.headers["content-type"], "image/png");
  EXPECT_EQ(served.body, k_png);

  // Fetches the public list anew on each call, so the same check works before and after
  // moderation. It compares ids, since other reviews may be listed as well.
  auto has_public = [&] {
    const auto list = client().get("/api/reviews", t);
    for (const auto& rv : list.json["reviews"])
      if (rv["id"] == mine["id"]) return true;
    return false;
  };
  EXPECT_FALSE(has_public());
  // A pending review already takes up the user's single place, although nobody else can see it
  // yet.
  EXPECT_EQ(submit_review(t, "4", "Second one").status, 409u);  // one review at a time
  ASSERT_EQ(client()
                .post("/dev/reviews/moderate",
                      {{"id", mine["id"]}, {"status", "approved"}, {"reply", "Thank you!"}})
                .status,
            200u);
  EXPECT_TRUE(has_public());
  auto reviews = client().get("/api/reviews", t).json["reviews"];
  EXPECT_EQ(reviews[0]["admin_reply"], "Thank you!");
  // The public list leaves out the moderation state and the author's email address.
  EXPECT_FALSE(reviews[0].contains("status"));
  EXPECT_FALSE(reviews[0].contains("email"));

  // After a rejection a new review may be written.
  ASSERT_EQ(client().post("/dev/reviews/moderate", {{"id", mine["id"]}, {"status", "rejected"}}).status,
            200u);
  EXPECT_EQ(submit_review(t, "4", "Second try").status, 200u);
}

// Each case spoils one field and keeps the others valid, so the error code shows which check
// refused it.
TEST_F(Community, ReviewUploadChecksContentAndFields) {
  const auto t = new_user("upload");
  struct Case {
    // Only labels the case in a failure message; it is not sent.
    const char* what;
    std::string rating, body, image, filename;
    unsigned status;
    const char* code;
  };
  // The image type is judged by content: the SVG is refused although its file name ends in .png.
  // The damaged PNG keeps 40 of the 70 bytes, so it begins correctly but has no end. The large one
  // is 5 * 1024 * 1024 + 70 = 5,242,950 bytes and gets 413 instead of 400.
  const Case cases[] = {
      {"no rating", "0", "Fine", "", "", 400, "invalid_rating"},
      {"rating not a number", "five", "Fine", "", "", 400, "invalid_rating"},
      {"blank body", "4", "   ", "", "", 400, "invalid_body"},
      {"svg named png", "4", "Fine", "<svg onload=alert(1)></svg>", "x.png", 400, "invalid_image"},
      {"gif", "4", "Fine", "GIF89a.........", "x.gif", 400, "invalid_image"},
      {"damaged png", "4", "Fine", k_png.substr(0, 40), "x.png", 400, "invalid_image"},
      {"too large", "4", "Fine", k_png + std::string(5 * 1024 * 1024, 'x'), "x.png", 413, "image_too_large"},
  };
  // One user can serve all the cases because none may succeed; an accepted review would take up
  // the user's only place. The null check after the loop confirms that nothing was stored.
  for (const auto& c : cases) {
    auto r = submit_review(t, c.rating, c.body, c.image, c.filename);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.error_code(), c.code) << c.what;
  }
  // The same fields as JSON are refused: this route takes a multipart form only.
  auto not_form = client().post("/api/reviews/submit", {{"rating", 5}, {"body", "json"}}, t);
  EXPECT_EQ(not_form.status, 400u);
  EXPECT_TRUE(client().get("/api/reviews/mine", t).json["review"].is_null());
  EXPECT_EQ(submit_review("", "5", "x").status, 401u);

  // Covers a parent directory step, the same step with its slash percent-encoded, a name that is
  // no image, and a well-formed name of 32 hex digits that belongs to no photo. All get the same
  // 404.
  for (const char* path :
       {"/uploads/reviews/../varnel.db", "/uploads/reviews/..%2Fvarnel.db", "/uploads/reviews/jwt_secret",
        "/uploads/reviews/0123456789abcdef0123456789abcdef.png"})
    EXPECT_EQ(client().get(path).status, 404u) << path;
}

TEST_F(Community, PhotoMetadataIsRemovedBeforeThePhotoIsStored) {
  const auto t = new_user("geotagged");
  // A JPEG whose Exif block holds a position, as phones write it.
  const std::string exif(
      "\xFF\xE1\0\x20"
      "Exif\0\0MM\0*GPS 51.5074N 0.1278W",
      34);
  // The explicit length is needed because the data contains zero bytes, where a string built from
  // the bare literal would end. It must change together with the bytes.
  const std::string frame(
      "\xFF\xC0\0\x0b\x08\0\x01\0\x01\x01\x01\x11\0\xFF\xDA\0\x08\x01\x01\0\0\x3F\0\x12\x34"
      "\xFF\xD9",
      27);
  // The block with the position sits between the start marker and the picture data. 2 + 34 + 27 =
  // 63 bytes are sent, and the 2 + 27 = 29 bytes without it must come back unchanged.
  const std::string jpeg = std::string("\xFF\xD8", 2) + exif + frame;
  ASSERT_EQ(submit_review(t, "5", "From my phone", jpeg, "IMG_0001.jpg").status, 200u);
  const std::string name = client().get("/api/reviews/mine", t).json["review"]["image_path"];
  EXPECT_TRUE(name.ends_with(".jpg"));
  auto served = client().get("/uploads/reviews/" + name);
  ASSERT_EQ(served.status, 200u);
  EXPECT_EQ(served.headers["content-type"], "image/jpeg");
  // Tells browsers to keep to the declared content type instead of guessing one from the bytes.
  EXPECT_EQ(served.headers["x-content-type-options"], "nosniff");
  EXPECT_EQ(served.body, std::string("\xFF\xD8", 2) + frame);
}

// Whether a photo is served follows the current status of its review, so one review is taken
// through the states and its photo fetched after each change.
TEST_F(Community, PhotosAreServedWhilePendingOrApprovedButNotOnceRejected) {
  const auto t = new_user("photo");
  ASSERT_EQ(submit_review(t, "4", "With a photo", k_png).status, 200u);
  const auto mine = client().get("/api/reviews/mine", t).json["review"];
  const std::string url = "/uploads/reviews/" + mine["image_path"].get<std::string>();
  struct Step {
    const char* status;
    unsigned served;
    // Null where the photo is not served; the header is then not checked.
    const char* cache;
  };
  // A pending photo may still be rejected, so no cache may keep it. An approved one may be cached
  // by anyone for 86400 seconds, which is one day. The order matters, since the last step brings
  // back a review that was rejected just before.
  const Step steps[] = {{"pending", 200, "private, no-store"},
                        {"approved", 200, "public, max-age=86400"},
                        {"rejected", 404, nullptr},
                        {"pending", 200, "private, no-store"}};  // brought back by an operator
  for (const auto& step : steps) {
    ASSERT_EQ(client().post("/dev/reviews/moderate", {{"id", mine["id"]}, {"status", step.status}}).status,
              200u);
    // The photo is reachable both directly and under /api, and both paths must obey the status
    // alike.
    for (const std::string& path : {url, "/api" + url}) {
      auto r = client().get(path);
      EXPECT_EQ(r.status, step.served) << step.status << " " << path;
      if (step.cache) {
        EXPECT_EQ(r.headers["cache-control"], step.cache) << step.status;
      }
    }
  }
}

// Rejecting the first review frees the user's place and the second one takes it. Approving the
// first again would make two live reviews, so moderation is refused with the same code as a second
// submission.
TEST_F(Community, ARejectedReviewCannotComeBackBesideANewerOne) {
  const auto t = new_user("comeback");
  ASSERT_EQ(submit_review(t, "2", "First").status, 200u);
  // The id has to be read now, while this is the user's only review.
  const auto first = client().get("/api/reviews/mine", t).json["review"]["id"];
  ASSERT_EQ(client().post("/dev/reviews/moderate", {{"id", first}, {"status", "rejected"}}).status, 200u);
  ASSERT_EQ(submit_review(t, "5", "Second").status, 200u);
  auto back = client().post("/dev/reviews/moderate", {{"id", first}, {"status", "approved"}});
  EXPECT_EQ(back.status, 409u);
  EXPECT_EQ(back.error_code(), "review_exists");
}

TEST_F(Community, ConcurrentSubmitsLeaveExactlyOneReviewAndOnePhoto) {
  const auto t = new_user("racer");
  const std::string uploads = s_server->data_dir() + "/uploads/reviews";
  // Counts the directory entries afresh on each call. It reads the server's disk directly, because
  // no route used here would show a leftover file.
  auto files = [&] {
    return std::distance(std::filesystem::directory_iterator(uploads), std::filesystem::directory_iterator{});
  };
  // Only the difference is tested, as the directory may already hold photos from other tests.
  const auto files_before = files();
  constexpr int k_submits = 20;
  // The futures have to be kept: one from std::async waits in its destructor, so dropping them
  // would run the submissions one after another.
  std::vector<std::future<Reply>> pending;
  // i is captured by value because the loop changes it while the tasks are running.
  for (int i = 0; i < k_submits; ++i)
    pending.push_back(std::async(
        std::launch::async, [&, i] { return submit_review(t, "5", "Try " + std::to_string(i), k_png); }));
  int accepted = 0;
  // get() waits for its task, so all 20 replies are in before the files are counted. One must be
  // accepted and the other 19 refused with review_exists, and a loser's photo must be gone by the
  // time its refusal arrives.
  for (auto& p : pending) {
    const auto r = p.get();
    if (r.status == 200u) ++accepted;
    else EXPECT_EQ(r.error_code(), "review_exists") << r.status << " " << r.body;
  }
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(files() - files_before, 1);  // the losers' photos are removed again
}

// Builds a database from before the one-live-review rule, starts the server on it and checks which
// review survives the upgrade.
TEST_F(Community, AnOlderDatabaseWithSeveralLiveReviewsKeepsTheNewest) {
  if (test_postgres()) GTEST_SKIP() << "upgrades an older SQLite file";
  // A directory of its own, so the shared server's database is not touched. A server is started
  // and stopped on it once, which creates the schema and the user the inserts below look up by
  // email.
  const auto data = s_server->data_dir() + "-older";
  std::filesystem::create_directories(data);
  { ServerProcess first({"--data", data}); }
  {
    // The database as it was before live reviews were unique (so also before the journal's session
    // ids): three live ones, one rejected.
    const auto db = open_sqlite(data + "/varnel.db");
    Connection& c = *db;
    // The indexes go first: the unique one would refuse three live rows for one user, and SQLite
    // will not drop a column that an index uses. Setting user_version back to 1 makes the next
    // start run the upgrade steps again. The timestamps 1 to 4 set the age of the rows, so the
    // pending review from time 4 is the one to keep, even over the approved one from time 1.
    c.exec_script(
        std::string(k_undo_sqlite_steps_after_6) +
        "DROP INDEX reviews_one_live_per_user; DROP INDEX reviews_image; DROP INDEX session_log_user_session;"
        "ALTER TABLE session_log DROP COLUMN session_id; PRAGMA user_version = 1;"
        "INSERT INTO reviews (user_id, rating, body, image_path, status, created_at, updated_at) "
        "SELECT id, 5, 'old approved', '0123456789abcdef0123456789abcdef.png', 'approved', 1, 1 FROM users "
        "WHERE email = 'user@varnel.local';"
        "INSERT INTO reviews (user_id, rating, body, status, created_at, updated_at) "
        "SELECT id, 1, 'rejected', 'rejected', 2, 2 FROM users WHERE email = 'user@varnel.local';"
        "INSERT INTO reviews (user_id, rating, body, status, created_at, updated_at) "
        "SELECT id, 3, 'older pending', 'pending', 3, 3 FROM users WHERE email = 'user@varnel.local';"
        "INSERT INTO reviews (user_id, rating, body, status, created_at, updated_at) "
        "SELECT id, 4, 'newest', 'pending', 4, 4 FROM users WHERE email = 'user@varnel.local';");
  }
  ServerProcess upgraded({"--data", data});
  // The fixture's client() talks to the shared server, so this one needs its own client.
  Client api(upgraded.port());
  const auto t = api.login("user@varnel.local", ServerProcess::user_password);
  EXPECT_EQ(api.get("/api/reviews/mine", t).json["review"]["body"], "newest");
  EXPECT_EQ(api.get("/api/reviews", t).json["reviews"].size(), 0u);  // the old approved one is no longer live
  {
    const auto db = open_sqlite(data + "/varnel.db");
    Connection& c = *db;
    // Reads the table itself, as the routes would not show a surplus live row. The second next()
    // returning false proves there is exactly one.
    auto s = c.query("SELECT body FROM reviews WHERE status != 'rejected'");
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.text(0), "newest");
    EXPECT_FALSE(s.next());
  }
  std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace varnel::test
