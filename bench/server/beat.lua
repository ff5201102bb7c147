-- POST a presence beat with the bearer token from the environment.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("VARNEL_TOKEN")
wrk.body = '{"fingerprint":"5f0c1c34-8d5e-4f5e-9d55-3a1d9a1a2b3c","state":"active",' ..
           '"deriv":{"loginid":"CR100001","real_balance":1000.5,"real_currency":"USD","demo_balance":10000}}'
