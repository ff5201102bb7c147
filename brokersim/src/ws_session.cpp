/*
 * Runs one WebSocket connection from handshake to close and holds its subscriptions and proposals.
 * run accepts the upgrade, then read_next passes one frame at a time to handle_message before
 * reading another. Answers and stream messages meet in send_text, which queues them for
 * write_next. The on_ functions turn market, contract and balance events into messages for the
 * matching subscriptions. A push can overflow the queue and close the session, which clears
 * m_subs, so a loop over m_subs has to check m_open after pushing.
 */
#include "ws_session.hpp"

#include <iostream>

#include "broker.hpp"
#include "crypto.hpp"
#include "varnel/common/fail.hpp"
#include "ws_calls.hpp"

namespace brokersim {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace common = varnel::common;
using nlohmann::json;

WsSession::WsSession(Broker& b, boost::asio::ip::tcp::socket&& socket, SocketKind kind, std::string loginid,
                     std::string user)
    : m_broker(b),
      m_ws(std::move(socket)),
      m_id(b.next_session_id()),
      m_kind(kind),
      m_loginid(std::move(loginid)),
      m_user(std::move(user)) {}

WsSession::~WsSession() = default;

void WsSession::run(beast::http::request<beast::http::string_body> upgrade) {
  // The options are set before async_accept because the decorator must be in place when the
  // handshake response is built. The completion handlers hold self, which keeps the session alive
  // while an operation is pending.
  m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  m_ws.read_message_max(max_message_bytes);
  m_ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(beast::http::field::server, "varnel-brokersim"); }));
  m_ws.async_accept(upgrade, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return common::fail(ec, "websocket accept");
    // Only a session whose handshake succeeded is marked open and registered with the broker.
    self->m_open = true;
    self->m_broker.add_session(self);
    self->read_next();
  });
}

void WsSession::read_next() {
  m_ws.async_read(m_buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    // Oversized frames close the socket with "message too big"; anything else is a gone peer.
    if (ec) return self->close_after(ec, "websocket read");
    const std::string text = beast::buffers_to_string(self->m_buffer.data());
    // Without this the next frame would be appended to the one just read.
    self->m_buffer.consume(self->m_buffer.size());
    handle_message(self->m_broker, *self, text);
    if (self->m_open) self->read_next();
  });
}

void WsSession::answer(const json& msg) {
  auto text = std::make_shared<const std::string>(msg.dump());
  std::weak_ptr<WsSession> weak = shared_from_this();
  // The callback holds only a weak pointer, so a waiting answer does not keep the session alive
  // and is dropped if the session has gone by then.
  m_broker.deliver([weak, text] {
    if (auto self = weak.lock()) self->send_text(text);
  });
}

// Stream messages go straight to the write queue, without passing through deliver as answers do.
void WsSession::push(const json& msg) { send_text(std::make_shared<const std::string>(msg.dump())); }

void WsSession::send_text(std::shared_ptr<const std::string> text) {
  if (!m_open) return;
  if (m_queue.size() >= max_queued_messages) {
    // A reader this far behind is not reading at all; cut it loose instead of growing forever.
    std::cerr << "ws #" << m_id << " dropped: write queue full" << std::endl;
    drop();
    return;
  }
  m_queue.push_back(std::move(text));
  // If a write is in flight, its completion handler picks up the new text. Beast allows only one
  // write at a time on a stream.
  if (!m_writing) write_next();
}

void WsSession::write_next() {
  if (m_queue.empty() || !m_open) {
    m_writing = false;
    return;
  }
  m_writing = true;
  m_ws.text(true);
  // The handler holds the text it writes: a drop clears the queue while the write may still be
  // in flight, and the buffer must outlive it.
  auto text = m_queue.front();
  m_ws.async_write(boost::asio::buffer(*text),
                   [self = shared_from_this(), text](beast::error_code ec, std::size_t) {
                     if (ec) return self->close_after(ec, "websocket write");
                     // A close during the write has emptied m_queue, so this test must come before
                     // pop_front, which needs an element. Until then the text being written stays
                     // in the queue and counts towards its limit.
                     if (!self->m_open) {
                       self->m_writing = false;
                       return self->close_now();
                     }
                     self->m_queue.pop_front();
                     self->write_next();
                   });
}

void WsSession::close_now() {
  // A repeated close finds the session not open and without subscriptions, and returns before
  // calling remove_session again.
  if (!m_open && m_subs.empty()) return;
  m_open = false;
  m_subs.clear();
  m_proposal_streams.clear();
  m_queue.clear();
  m_broker.remove_session(this);
  beast::error_code ec;
  beast::get_lowest_layer(m_ws).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  beast::get_lowest_layer(m_ws).socket().close(ec);
}

void WsSession::drop() { close_now(); }

void WsSession::close_after(beast::error_code ec, const char* what) {
  common::fail(ec, what);
  m_writing = false;
  close_now();
}

json WsSession::describe() const {
  json subs = json::array();
  for (const auto& [id, s] : m_subs) subs.push_back({{"id", id}, {"type", s.type}, {"key", s.key}});
  const char* kind =
      m_kind == SocketKind::public_feed ? "public" : (m_kind == SocketKind::real ? "real" : "demo");
  json out = {{"id", m_id}, {"kind", kind}, {"subscriptions", subs}, {"queued", m_queue.size()}};
  if (!m_loginid.empty()) out["loginid"] = m_loginid;
  return out;
}

const Subscription* WsSession::find_by_key(const std::string& key) const {
  for (const auto& [id, s] : m_subs) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

Subscription& WsSession::add_subscription(Subscription s) {
  const std::string id = s.id;
  // These parts stay the same for the life of a stream, so their text is built once, for on_tick.
  // It has no outer braces: on_tick puts "{" in front and adds the tick and the closing braces
  // behind.
  s.envelope = "\"echo_req\":" + s.echo_req.dump() +
               (s.req_id.is_null() ? std::string() : ",\"req_id\":" + s.req_id.dump()) +
               ",\"subscription\":{\"id\":\"" + id + "\"}";
  return m_subs.emplace(id, std::move(s)).first->second;
}

bool WsSession::remove_subscription(const std::string& id) {
  // The proposal stream has to go too, or find_proposal would still resolve the ids of a forgotten
  // stream.
  m_proposal_streams.erase(id);
  return m_subs.erase(id) > 0;
}

void WsSession::add_proposal_stream(const std::string& subscription_id, ProposalStream p) {
  m_proposal_streams[subscription_id] = std::move(p);
}

const ProposalQuote* WsSession::find_proposal(const std::string& id) const {
  // use_proposal clears spent stream ids to an empty string, which an empty id would otherwise
  // match.
  if (id.empty()) return nullptr;
  if (auto it = m_proposals.find(id); it != m_proposals.end()) return &it->second;
  for (const auto& [sid, p] : m_proposal_streams) {
    // The previous id still counts, so a client that replies just as a tick renews the id finds
    // its quote. Both ids lead to the same quote, whose entry moves with each tick.
    if (p.current_id == id || p.previous_id == id) return &p.quote;
  }
  return nullptr;
}

void WsSession::use_proposal(const std::string& id) {
  // The id stays in m_proposal_order, where it still counts towards max_proposals; its later
  // eviction then erases nothing from m_proposals.
  if (m_proposals.erase(id) > 0) return;
  for (auto& [sid, p] : m_proposal_streams) {
    if (p.current_id == id) p.current_id.clear();
    if (p.previous_id == id) p.previous_id.clear();
  }
}

void WsSession::add_proposal(const std::string& id, ProposalQuote q) {
  m_proposals[id] = std::move(q);
  m_proposal_order.push_back(id);
  // Evicts in order of arrival, oldest first, which is what m_proposal_order is kept for.
  while (m_proposal_order.size() > max_proposals) {
    m_proposals.erase(m_proposal_order.front());
    m_proposal_order.pop_front();
  }
}

json WsSession::stream_message(const Subscription& s, const char* msg_type) const {
  json msg = {{"msg_type", msg_type}, {"echo_req", s.echo_req}, {"subscription", {{"id", s.id}}}};
  if (!s.req_id.is_null()) msg["req_id"] = s.req_id;
  return msg;
}

void WsSession::on_tick(MarketSeries& m, const Tick& t) {
  if (!m_open) return;
  // Ticks go to every subscriber many times a second: the text is put together directly instead
  // of through a JSON tree per message.
  std::string quote, tail;
  for (const auto& [id, s] : m_subs) {
    if (s.symbol != m.info().code) continue;
    if (s.type == "ticks" || s.type == "history") {
      // Built at the first matching stream and reused for the others, so a tick that nobody here
      // follows costs no formatting. The tail closes two objects, the tick and the whole message.
      if (quote.empty()) {
        quote = json(t.quote).dump();
        tail = ",\"epoch\":" + std::to_string(t.epoch) + ",\"pip_size\":3,\"quote\":" + quote +
               ",\"symbol\":\"" + m.info().code + "\"}}";
      }
      send_text(std::make_shared<const std::string>("{" + s.envelope +
                                                    ",\"msg_type\":\"tick\",\"tick\":{\"ask\":" + quote +
                                                    ",\"bid\":" + quote + ",\"id\":\"" + id + "\"" + tail));
    } else if (s.type == "candles") {
      json msg = stream_message(s, "ohlc");
      msg["ohlc"] = ohlc_body(m, m.forming(s.granularity), s.granularity, t.epoch, id);
      push(msg);
    } else if (s.type == "proposal") {
      auto p = m_proposal_streams.find(id);
      if (p == m_proposal_streams.end()) continue;
      ProposalStream& ps = p->second;
      ps.quote.terms.entry = t.quote;
      // The ids shift by one per tick: after A comes B with A as previous, then C with B as
      // previous, and A is no longer found.
      ps.previous_id = std::move(ps.current_id);
      ps.current_id = random_stream_id();
      json msg = stream_message(s, "proposal");
      msg["proposal"] = proposal_body(ps.quote, t, ps.current_id, m_broker.wall_now());
      push(msg);
    }
    if (!m_open) return;  // dropped for falling behind: the streams are gone
  }
}

void WsSession::on_contract(const Contract& c) {
  if (!m_open) return;
  // The iterator is advanced by hand because a closed contract's subscription is erased inside the
  // loop; erase already returns the next element, so that path skips ++it.
  for (auto it = m_subs.begin(); it != m_subs.end();) {
    const Subscription& s = it->second;
    if (s.type == "proposal_open_contract" && s.contract_id == c.id) {
      json msg = stream_message(s, "proposal_open_contract");
      const Account* a = m_broker.accounts().find_account(c.loginid);
      const MarketSeries* m = m_broker.market(c.symbol);
      msg["proposal_open_contract"] =
          contract_body(c, a ? a->currency : "USD", m ? m->latest() : Tick{}, s.id);
      push(msg);
      if (!m_open) return;  // dropped for falling behind: the streams are gone
      if (!c.is_open()) {
        it = m_subs.erase(it);  // the stream ends with the message that reports the close
        continue;
      }
    }
    ++it;
  }
}

void WsSession::on_balance_change(const std::string& user, const std::string& loginid) {
  if (!m_open || user != m_user) return;
  // An empty loginid passes the account test below, so it reaches each balance stream of this
  // user's session.
  for (const auto& [id, s] : m_subs) {
    if (s.type != "balance") continue;
    // A stream of this socket's account alone hears only of that account; "all" hears of every one.
    if (!s.all_accounts && !loginid.empty() && loginid != m_loginid) continue;
    json msg = stream_message(s, "balance");
    msg["balance"] = balance_body(m_broker, *this, s.all_accounts, id);
    push(msg);
    if (!m_open) return;  // dropped for falling behind: the streams are gone
  }
}

}  // namespace brokersim
