// qvlook: writes a quick-look picture (a PNG file) of one numeric field of
// an HDF5 file and prints a line that sums it up.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "atomic_output/pending_output.h"
#include "options/number_list.h"
#include "options/program_options.h"
#include "picture/picture.h"
#include "qvlook/quick_look.h"
#include "sandbox/sandbox.h"

namespace {

// Read by printUsage, so main sets it before the options are scanned.
std::string programName;

// The widest picture -w allows: PNG's limit on a side.
constexpr std::uint64_t kMaxWidth = qv::picture::kMaxPngSide;

// The option texts as typed, unchecked. One left empty means that the option was not given, and
// then the default in LookSettings stands.
struct Options {
  std::optional<std::string> inputFile;
  std::optional<std::string> fieldName;
  std::optional<std::string> outputFile;
  std::optional<std::string> colourMap;
  std::optional<std::string> width;
  std::optional<std::string> noData;
  std::optional<std::string> plane;
  std::optional<std::string> percentiles;
  bool debug = false;
};

// Without full it stops after the usage line, which is the form scanOptions prints when a required
// option is missing.
void printUsage(std::FILE* to, bool full) {
  std::fprintf(to,
               "Usage: %s [-hdv] [-c colourmap] [-w width] [-n nodata] [-r low,high] -i <inputfile> "
               "-f <fieldname> -o <image.png>\n",
               programName.c_str());
  if (!full) return;
  std::fputs("\t[-h]    Prints this help.\n"
             "\t[-d]    Turns on debugging.\n"
             "\t[-v]    Prints the version.\n"
             "\t[-c colourmap]\n"
             "\t        The colour map: viridis (the default) or gray.\n"
             "\t[-w width]\n"
             "\t        A field with more columns than this (default 1024) is\n"
             "\t        reduced by averaging blocks of values.\n"
             "\t[-n nodata]\n"
             "\t        The value that marks missing data (default: the field's\n"
             "\t        attribute _FillValue, missing_value or nodata).\n"
             "\t[-p I1,I2]\n"
             "\t        The plane of a field of rank 3 or 4 to picture: its\n"
             "\t        leading indices (default: 0 in each).\n"
             "\t[-r low,high]\n"
             "\t        The colours span the values from the low to the high\n"
             "\t        percentile (default: from the least to the greatest).\n"
             "\t-i inputfile\n"
             "\t        Specify the hdf file that should be read from.\n"
             "\t-f fieldname\n"
             "\t        The dataset or attribute to picture: of rank 2, or the\n"
             "\t        first plane of rank 3 or 4.\n"
             "\t-o image.png\n"
             "\t        The PNG file to write.\n",
             to);
}

void printVersion(std::FILE* to) { std::fputs("QVLOOK: Version 0.1\n", to); }

// A whole decimal number from 1 to kMaxWidth, or false.
bool readWidth(const std::string& text, std::uint64_t* width) {
  // Ten digits make at most 9999999999, so the sum below cannot overflow 64 bits. Leading zeros
  // count towards the ten.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (char digit : text) {
    // Refuses signs, spaces and decimal points as well as letters, so "-5" and "1.5" both fail
    // here.
    if (digit < '0' || digit > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  // Zero must not get through, as the size rule divides the columns by this width. The result is
  // stored after this test, so a refused text leaves the default in place.
  if (value < 1 || value > kMaxWidth) return false;
  *width = value;
  return true;
}

// Checks the values of -c, -w, -r and -n into settings. False after a message.
bool checkValues(const Options& options, qvlook::LookSettings* settings) {
  if (options.colourMap) {
    settings->map = qv::picture::findColourMap(options.colourMap->c_str());
    if (settings->map == nullptr) {
      std::fprintf(stderr, "Unknown colour map '%s'; the colour maps are viridis and gray.\n",
                   options.colourMap->c_str());
      return false;
    }
  }
  if (options.width && !readWidth(*options.width, &settings->width)) {
    std::fprintf(stderr, "The width '%s' is not a whole number from 1 to %llu.\n",
                 options.width->c_str(), static_cast<unsigned long long>(kMaxWidth));
    return false;
  }
  if (options.plane) {
    // Kept as typed because chooseFieldPlane quotes it in its messages. Whether the number of
    // indices suits the field's rank is settled there too, once the field's extents are known.
    settings->planeText = *options.plane;
    if (!qvtools::readNumberList(options.plane->c_str(), 0, &settings->plane)) {
      std::fprintf(stderr, "The plane '%s' is not one index or two, each 0 or more.\n",
                   options.plane->c_str());
      return false;
    }
  }
  // No message is added here or for -n below: the promise of a message before false rests on the
  // two readers printing their own.
  if (options.percentiles &&
      !qv::picture::percentilesFromWord(*options.percentiles, &settings->percentiles)) {
    return false;
  }
  // Without -n the no-data value stays absent, which is what makes lookAtField turn to the field's
  // attributes.
  return !options.noData || qv::picture::noDataFromWord(*options.noData, &settings->noData);
}

// Reads the options into settings. Returns the exit status when the run
// ends here, or -1 to go on with the picture.
int scanOptions(int argc, char** argv, qvlook::LookSettings* settings) {
  Options options;
  // Files an option's argument under its letter; the -1 lets the scan go on. The last arm takes
  // whatever letter is left, which is n, so a new letter in the option string needs an arm of its
  // own or its argument would end up as the no-data value.
  auto ownLetter = [&options](int letter) {
    qvtools::keepArgument(letter == 'i'   ? &options.inputFile
                          : letter == 'f' ? &options.fieldName
                          : letter == 'o' ? &options.outputFile
                          : letter == 'c' ? &options.colourMap
                          : letter == 'w' ? &options.width
                          : letter == 'p' ? &options.plane
                          : letter == 'r' ? &options.percentiles
                                          : &options.noData);
    return -1;
  };
  int status =
      qvtools::scanProgramOptions(argc, argv, "hdvc:w:n:p:r:i:f:o:", {printUsage, printVersion},
                                  ownLetter, &options.debug, qvtools::DebugSwitch::kInChild);
  if (status >= 0) return status;
  // Comes before the values are checked, so a run that lacks -i, -f or -o gets the usage line even
  // when its -w is bad as well. The three dereferences further down depend on this test.
  if (!options.inputFile || !options.fieldName || !options.outputFile) {
    printUsage(stderr, false);
    return 1;
  }
  if (!checkValues(options, settings)) return 1;
  settings->inputFile = *options.inputFile;
  settings->fieldName = *options.fieldName;
  settings->outputFile = *options.outputFile;
  // Copied last, when the scan has had its chance to set it through the pointer it was given.
  settings->debug = options.debug;
  return -1;
}

}  // namespace

// The command line is settled in full before the child starts, so a wrong option ends the run
// without the input file being opened by lookAtField.
int main(int argc, char** argv) {
  // With argc 0, argv[0] is a null pointer, which a std::string cannot be made from.
  programName = argc > 0 ? argv[0] : "qvlook";
  qvlook::LookSettings settings;
  int status = scanOptions(argc, argv, &settings);
  if (status >= 0) return status;
  // The file is read in a sandboxed child, which writes only the picture
  // the program opened for it.
  auto notPlaced = [&settings] { return qvlook::reportNotPlaced(settings.outputFile, errno); };
  // Both lambdas hold settings by reference, so it has to outlive this call, as a local of main
  // does. notPlaced reads errno at the moment it is called, not where it is defined, so the reason
  // it prints is the one left by the step that failed just before.
  return qvsandbox::runInChild({programName, settings.inputFile, settings.debug,
                                {settings.outputFile}, notPlaced, nullptr},
                               [&settings] { return qvlook::lookAtField(settings); });
}
