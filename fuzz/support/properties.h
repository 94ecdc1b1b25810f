#pragma once

// What the fuzz targets assert about the readers they drive.
namespace qrx::fuzz {

// Ends the run with the property's text when it does not hold. Aborting (not
// throwing) makes libFuzzer keep the input as a crash artifact.
void require(bool holds, const char* property);

}  // namespace qrx::fuzz
