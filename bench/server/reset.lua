-- POST a password reset with a made-up token, each from a new client address (the server is started
-- with --trust-proxy, so X-Forwarded-For names the caller): every request is looked up and refused.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
math.randomseed(os.time())

request = function()
  wrk.headers["X-Forwarded-For"] =
    string.format("10.%d.%d.%d", math.random(0, 255), math.random(0, 255), math.random(1, 254))
  local body = string.format('{"reset_token":"made-up-%d","password":"Str0ng#pass1"}', math.random(1, 1000000000))
  return wrk.format(nil, nil, nil, body)
end
