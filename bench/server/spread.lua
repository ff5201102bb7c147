-- Spreads wrk's threads over several server instances: VARNEL_PORTS="8001,8002" sends thread i to
-- the i-th port (round robin), so one wrk run loads every instance behind the same figures. With
-- VARNEL_BEAT set each request is a presence beat instead of the GET given on the command line.
local ports = {}
for p in string.gmatch(os.getenv("VARNEL_PORTS") or "", "%d+") do ports[#ports + 1] = p end
local next_thread = 0

function setup(thread)
  if #ports == 0 then return end
  local port = ports[(next_thread % #ports) + 1]
  next_thread = next_thread + 1
  thread.addr = wrk.lookup("127.0.0.1", port)[1]
end

if os.getenv("VARNEL_BEAT") then
  wrk.method = "POST"
  wrk.headers["Content-Type"] = "application/json"
  wrk.body = '{"fingerprint":"5f0c1c34-8d5e-4f5e-9d55-3a1d9a1a2b3c","state":"active",' ..
             '"deriv":{"loginid":"CR100001","real_balance":1000.5,"real_currency":"USD","demo_balance":10000}}'
end
