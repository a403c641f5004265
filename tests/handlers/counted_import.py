"""A module whose top-level code leaves a trace each time it runs."""
import handler_fixtures

handler_fixtures.counted_import_runs += 1
