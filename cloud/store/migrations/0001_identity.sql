-- Identity and access: buyers (clients), locations, accounts, group-staff buyer access,
-- sign-in sessions, refresh tokens, one-time sign-in links, scanner sessions, stored files.

CREATE TABLE counters (
  name  TEXT PRIMARY KEY,
  value INTEGER NOT NULL
);

CREATE TABLE buyers (
  id          TEXT PRIMARY KEY,
  code        TEXT NOT NULL UNIQUE,              -- short upper-case code, used by the CLI
  name        TEXT NOT NULL,
  buyer_email TEXT,
  active      INTEGER NOT NULL DEFAULT 1,
  created_at  TEXT NOT NULL
);

CREATE TABLE locations (
  id             TEXT PRIMARY KEY,
  client_id      TEXT REFERENCES buyers(id),     -- NULL: a company site shared by all buyers
  name           TEXT NOT NULL,
  type           TEXT NOT NULL CHECK (type IN
                   ('warehouse', 'shipping_facility', 'retail_store', 'online_fulfilment', 'fabric_store')),
  origin_country TEXT,                           -- where the site is (Canada, Sri Lanka, Bangladesh)
  is_default     INTEGER NOT NULL DEFAULT 0,
  active         INTEGER NOT NULL DEFAULT 1,
  created_at     TEXT NOT NULL
);
-- One default per buyer, and one company-wide default (client_id NULL).
CREATE UNIQUE INDEX locations_one_default ON locations(coalesce(client_id, '')) WHERE is_default = 1;
CREATE INDEX locations_by_client ON locations(client_id);

CREATE TABLE users (
  id                 TEXT PRIMARY KEY,
  email              TEXT NOT NULL UNIQUE CHECK (email = lower(trim(email))),
  password_hash      TEXT,
  display_name       TEXT NOT NULL DEFAULT '',
  access_type        TEXT NOT NULL CHECK (access_type IN ('buyer', 'quenor_global', 'company')),
  company_role       TEXT CHECK (company_role IN ('owner', 'shipment_facility', 'inventory_manager', 'sales_erp')),
  client_id          TEXT REFERENCES buyers(id), -- the buyer of a buyer account or of company staff
  last_client_id     TEXT REFERENCES buyers(id), -- group staff: last choice, seeds new sign-ins
  email_confirmed_at TEXT,
  disabled_at        TEXT,
  last_sign_in_at    TEXT,
  created_at         TEXT NOT NULL,
  updated_at         TEXT NOT NULL,
  CHECK (access_type <> 'buyer' OR client_id IS NOT NULL),
  CHECK (access_type = 'company' OR company_role IS NULL)
);

-- The buyers a group-staff account may choose.
CREATE TABLE user_buyers (
  user_id   TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  client_id TEXT NOT NULL REFERENCES buyers(id),
  PRIMARY KEY (user_id, client_id)
);

CREATE TABLE auth_sessions (
  id                 TEXT PRIMARY KEY,             -- the access token's session_id claim
  user_id            TEXT NOT NULL REFERENCES users(id),
  kind               TEXT NOT NULL CHECK (kind IN ('password', 'fabric')),
  workspace          TEXT,
  amr_method         TEXT NOT NULL,
  amr_at             INTEGER NOT NULL,             -- epoch seconds
  selected_client_id TEXT REFERENCES buyers(id),  -- group staff: the buyer chosen in this session
  created_at         TEXT NOT NULL,
  revoked_at         TEXT
);
CREATE INDEX auth_sessions_by_user ON auth_sessions(user_id);

-- Refresh tokens are never stored: a token is derived from the signing secret, the session
-- and its counter, and only its hash is kept here.
CREATE TABLE refresh_tokens (
  id         INTEGER PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES auth_sessions(id),
  token_hash TEXT NOT NULL UNIQUE,
  counter    INTEGER NOT NULL,
  parent_id  INTEGER REFERENCES refresh_tokens(id),
  revoked    INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  rotated_at INTEGER,                              -- epoch seconds when it was exchanged
  UNIQUE (session_id, counter)
);
CREATE UNIQUE INDEX refresh_tokens_one_active ON refresh_tokens(session_id) WHERE revoked = 0;

-- Single-use sign-in links (token hashes), stored hashed.
CREATE TABLE one_time_tokens (
  token_hash_sha256 TEXT PRIMARY KEY,
  user_id           TEXT NOT NULL REFERENCES users(id),
  issued_by         TEXT REFERENCES users(id),
  kind              TEXT NOT NULL CHECK (kind IN ('fabric')),
  workspace         TEXT,
  created_at        TEXT NOT NULL,
  expires_at        INTEGER NOT NULL,             -- epoch seconds
  used_at           TEXT
);

CREATE TABLE scanner_sessions (
  id              TEXT PRIMARY KEY,
  user_id         TEXT NOT NULL REFERENCES users(id),
  auth_session_id TEXT REFERENCES auth_sessions(id),
  device_id       TEXT NOT NULL,
  device_name     TEXT NOT NULL DEFAULT '',
  app_version     TEXT NOT NULL DEFAULT '',
  started_at      TEXT NOT NULL,
  last_seen_at    TEXT NOT NULL,
  finished_at     TEXT
);
CREATE INDEX scanner_sessions_by_user ON scanner_sessions(user_id);

-- Files handed to a browser through signed, expiring download links.
CREATE TABLE stored_files (
  id           TEXT PRIMARY KEY,
  bucket       TEXT NOT NULL,
  path         TEXT NOT NULL,
  file_name    TEXT NOT NULL,
  content_type TEXT NOT NULL,
  bytes        BLOB NOT NULL,
  size         INTEGER NOT NULL,
  user_id      TEXT REFERENCES users(id),
  created_at   TEXT NOT NULL,
  expires_at   INTEGER NOT NULL,                  -- epoch seconds
  UNIQUE (bucket, path)
);
