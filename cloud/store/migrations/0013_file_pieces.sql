-- A stored file's bytes in pieces of at most 256 KB (domain/files/files.hpp): a file is written
-- from the request body piece by piece and sent the same way, each piece read in a short
-- transaction, so no step holds a second copy of the file or a connection for the whole transfer.
-- stored_files.bytes stays empty from now on; the files stored before move into one piece each.
CREATE TABLE stored_file_pieces (
  file_id TEXT NOT NULL REFERENCES stored_files(id),
  seq     INTEGER NOT NULL,                       -- 0, 1, 2, ... in the order of the bytes
  bytes   BLOB NOT NULL,
  PRIMARY KEY (file_id, seq)
);
INSERT INTO stored_file_pieces(file_id, seq, bytes) SELECT id, 0, bytes FROM stored_files WHERE size > 0;
UPDATE stored_files SET bytes = substr(bytes, 1, 0);
