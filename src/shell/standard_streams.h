#pragma once
// A program started without a console may lack its standard streams.
namespace quarn {

// Points standard output, then standard error, at the null device when it is missing; a stream
// that exists is left alone. Failures are ignored.
void point_missing_standard_streams_at_null_device();

}  // namespace quarn
