-- State every instance of the service shares when several run against one database:
--   - the deployment's secrets (token-signing secret, publishable key) when the database is a
--     server rather than a file in the data folder (secrets.json holds them next to a file);
--   - the sign-in rate-limit buckets, so a limit holds whichever instance a request reaches.

CREATE TABLE service_secrets (
  name  TEXT PRIMARY KEY CHECK (name IN ('jwt_secret', 'publishable_key')),
  value TEXT NOT NULL
);

-- One token bucket per limited key ("ip:<address>", "email:<address>").
CREATE TABLE rate_limit_buckets (
  key    TEXT PRIMARY KEY,
  tokens REAL NOT NULL,
  at     REAL NOT NULL                             -- epoch seconds of the last take
);
CREATE INDEX rate_limit_buckets_by_at ON rate_limit_buckets(at);
