\echo Use "CREATE EXTENSION orvo_fdw" to load this file. \quit

CREATE FUNCTION orvo_fdw_handler() RETURNS fdw_handler
AS 'MODULE_PATHNAME' LANGUAGE C STRICT;

CREATE FUNCTION orvo_fdw_validator(text[], oid) RETURNS void
AS 'MODULE_PATHNAME' LANGUAGE C STRICT;

CREATE FOREIGN DATA WRAPPER orvo_fdw
  HANDLER orvo_fdw_handler
  VALIDATOR orvo_fdw_validator;
