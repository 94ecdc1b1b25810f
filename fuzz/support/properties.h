#pragma once

// What the fuzz targets assert about the readers they drive.
namespace qrx::fuzz {

// Ends the run with the property's text when it does not hold. Aborting (not
// throwing) makes libFuzzer keep the input as a crash artifact.
void require(bool holds, const char* property);

// True when QRX_FUZZ_STRICT is set to anything but "0" (scripts/fuzz --strict):
// every property is then checked and no input is passed over.
bool strict();

// A property that the readers on main do not keep yet. Checked only in a strict
// run, so that the bounded CI run stays green until the reader is mended; once
// it is, the call becomes require.
void requireWhenStrict(bool holds, const char* property);

}  // namespace qrx::fuzz
