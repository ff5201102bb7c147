-- POST a sign-in with the seeded user's password from the environment: every request costs the
-- server one Argon2id verification.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"email":"user@varnel.local","password":"' .. os.getenv("VARNEL_PASSWORD") .. '"}'
