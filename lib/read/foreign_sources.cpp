// Where the values of a dataset come from: its external files and virtual
// sources are followed the way HDF5 will follow them when it reads, and
// every file reached must lie in the directory of the fetched file.
#include "read/foreign_sources.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "access/file_paths.h"
#include "access/hdf5_compat.h"
#include "access/messages.h"
#include "read/source_names.h"

namespace qv {

namespace {

// Virtual datasets may draw on virtual datasets; a chain longer than this
// is refused rather than followed.
constexpr int kMaxNesting = 32;

// What an external link met while a source dataset is opened leads to; the
// link is not followed.
struct LinkMet {
  bool met = false;
  std::string file;
};

// Called inside HDF5, so nothing may be thrown from here.
herr_t refuseExternalLink(const char*, const char*, const char* childFile, const char*, unsigned*,
                          hid_t, void* data) noexcept {
  LinkMet* link = static_cast<LinkMet*>(data);
  link->met = true;
  try {
    link->file = childFile != nullptr ? childFile : "";
  } catch (const std::bad_alloc&) {
    link->file.clear();
  }
  return -1;
}

bool uncheckedSources(const char* node) {
  reasonMessage(
      "%s: the files its values come from could not be checked; set QV_FOREIGN_DATA=allow to "
      "read them\n",
      node);
  return false;
}

class SourceCheck {
 public:
  // accepted, when not null, gathers the real paths of the source files
  // the check lets HDF5 open.
  SourceCheck(const char* node, hid_t file, std::vector<std::string>* accepted = nullptr)
      : node_(node), file_(file), accepted_(accepted) {}

  bool run(hid_t dataset) { return checkDataset(dataset, file_, std::string(), 0); }

 private:
  // The directory the file was named in and, when that name is a symbolic
  // link, the directory of the file it leads to, both as real paths.
  bool findRoots(const std::string& fileName) {
    std::string absolute = absoluteName(fileName);
    if (absolute.empty()) return false;
    RealPath named = realPath(directoryOf(absolute));
    if (named.kind != RealPath::Found) return false;
    roots_.push_back(named.path);
    RealPath real = realPath(fileName);
    if (real.kind == RealPath::Found && directoryOf(real.path) != named.path) {
      roots_.push_back(directoryOf(real.path));
    }
    return true;
  }

  // Source files are opened as HDF5 opens them: with the intent and the
  // access list of the fetched file, closing weakly. Source datasets are
  // opened as HDF5 opens them while reading (no prefixes of ours), but an
  // external link on the way is reported instead of followed.
  bool prepareOpens() {
    unsigned intent = 0;
    if (H5Fget_intent(file_, &intent) < 0) return false;
    intent_ = intent & (H5F_ACC_RDWR | H5F_ACC_SWMR_WRITE | H5F_ACC_SWMR_READ);
    fileAccess_ = plistHandle(H5Fget_access_plist(file_));
    datasetAccess_ = plistHandle(H5Pcreate(H5P_DATASET_ACCESS));
    return fileAccess_ && datasetAccess_ &&
           H5Pset_fclose_degree(fileAccess_.get(), H5F_CLOSE_WEAK) >= 0 &&
           H5Pset_elink_cb(datasetAccess_.get(), refuseExternalLink, &link_) >= 0;
  }

  bool unchecked() const { return uncheckedSources(node_); }

  enum class Place { Within, Absent, Outside, NotAFile };

  // Where a name HDF5 may open leads, with its real path in *real (the
  // name itself when it cannot be followed). A name in /proc, or one that
  // is there but cannot be followed (a descriptor's link to a file with no
  // name), leads outside; so does one outside the roots.
  Place placeOf(const std::string& name, std::string* real) const {
    RealPath path = realPath(name);
    *real = path.path;
    if (path.kind == RealPath::Absent) return Place::Absent;
    if (path.kind != RealPath::Found || inProc(name) || inProc(path.path)) return Place::Outside;
    bool within = false;
    for (const std::string& root : roots_) within = within || liesWithin(path.path, root);
    if (!within) return Place::Outside;
    if (!isRegularFile(path.path)) return Place::NotAFile;
    if (accepted_ != nullptr) accepted_->push_back(path.path);
    return Place::Within;
  }

  static bool inProc(const std::string& name) {
    std::string absolute = absoluteName(name);
    return liesWithin(absolute.empty() ? name : absolute, "/proc");
  }

  // Says why values from the source written as written (a "kind") are not
  // read.
  void refuse(const char* kind, const std::string& written, const std::string& real,
              Place place) const {
    if (place == Place::NotAFile) {
      reasonMessage(
          "%s: values from the %s '%s' (%s), which is not a regular file, are not read; set "
          "QV_FOREIGN_DATA=allow to read them\n",
          node_, kind, written.c_str(), real.c_str());
    } else {
      reasonMessage(
          "%s: values from the %s '%s' (%s) outside %s are not read; set "
          "QV_FOREIGN_DATA=allow to read them\n",
          node_, kind, written.c_str(), real.c_str(), roots_.front().c_str());
    }
  }

  // The fetched file's name, its directories and the lists for opening
  // sources, worked out for the first dataset that draws on other files.
  bool prepare(std::string* fileName) {
    if (!prepared_) {
      prepared_ = fileNameOf(file_, fileName) && findRoots(*fileName) && prepareOpens();
    }
    return prepared_;
  }

  // The dataset (of the file opened as fileName; "" for the fetched file
  // until it is needed) and the sources it draws on, depth sources down.
  bool checkDataset(hid_t dataset, hid_t file, std::string fileName, int depth) {
    Handle creation = plistHandle(H5Dget_create_plist(dataset));
    if (!creation) return unchecked();
    H5D_layout_t layout = H5Pget_layout(creation.get());
    if (layout < 0) return unchecked();
    // Only contiguous storage can lie in external files.
    if (layout != H5D_CONTIGUOUS && layout != H5D_VIRTUAL) return true;
    int externalCount = layout == H5D_CONTIGUOUS ? H5Pget_external_count(creation.get()) : 0;
    if (externalCount < 0) return unchecked();
    if (layout == H5D_CONTIGUOUS && externalCount == 0) return true;
    if (!prepare(&fileName)) return unchecked();

    ObjectId id;
    if (!objectIdOf(dataset, &id)) return unchecked();
    std::string key = realPath(fileName).path + '\n' + std::to_string(id.objno[0]) + ':' +
                      std::to_string(id.objno[1]);
    if (!checked_.insert(key).second) return true;
    std::string externalPrefix;
    std::string virtualPrefix;
    if (!sourcePrefixesOf(dataset, &externalPrefix, &virtualPrefix)) return unchecked();
    if (layout == H5D_CONTIGUOUS) {
      return checkExternalFiles(creation.get(), static_cast<unsigned>(externalCount),
                                externalPrefix);
    }
    size_t mappings = 0;
    if (H5Pget_virtual_count(creation.get(), &mappings) < 0) return unchecked();
    for (size_t i = 0; i < mappings; ++i) {
      if (!checkMapping(creation.get(), i, file, fileName, virtualPrefix, depth)) return false;
    }
    return true;
  }

  bool checkExternalFiles(hid_t creation, unsigned count, const std::string& prefix) {
    for (unsigned i = 0; i < count; ++i) {
      std::string written;
      if (!externalFileNameAt(creation, i, &written)) return unchecked();
      std::string real;
      Place place = placeOf(externalFileName(prefix, written), &real);
      if (place == Place::Outside || place == Place::NotAFile) {
        refuse("external file", written, real, place);
        return false;
      }
    }
    return true;
  }

  // One mapping of a virtual dataset of file: its source, or each block's
  // source in turn while HDF5 would find them.
  bool checkMapping(hid_t creation, size_t index, hid_t file, const std::string& fileName,
                    const std::string& prefix, int depth) {
    std::string filePattern;
    std::string datasetPattern;
    if (!virtualSourceNamesAt(creation, index, &filePattern, &datasetPattern)) return unchecked();
    bool numbered = false;
    for (unsigned long long block = 0;; ++block) {
      std::string sourceFile;
      std::string sourceDataset;
      if (!expandSourceName(filePattern, block, &sourceFile, &numbered) ||
          !expandSourceName(datasetPattern, block, &sourceDataset, &numbered)) {
        return unchecked();
      }
      Handle opened;
      std::string openedName = fileName;
      if (sourceFile != ".") {
        switch (findSourceFile(filePattern, sourceFile, fileName, prefix, &opened, &openedName)) {
          case Found::Refused:
            return false;
          case Found::Nothing:
            return true;  // HDF5 gives the fill value here and looks no further
          case Found::Failing:
            return true;  // HDF5's read fails there, and reads no values at all
          case Found::File:
            break;
        }
      }
      Handle source;
      link_ = LinkMet();
      {
        QuietProbe quiet;
        source = datasetHandle(
            H5Dopen2(opened ? opened.get() : file, sourceDataset.c_str(), datasetAccess_.get()));
      }
      if (link_.met) {
        reasonMessage(
            "%s: values from the virtual source file '%s' would be read through an external "
            "link to '%s'; set QV_FOREIGN_DATA=allow to read them\n",
            node_, filePattern.c_str(), link_.file.c_str());
        return false;
      }
      if (!source) return true;
      if (depth >= kMaxNesting) {
        reasonMessage(
            "%s: its virtual sources are nested more than %d deep; set QV_FOREIGN_DATA=allow to "
            "read them\n",
            node_, kMaxNesting);
        return false;
      }
      if (!checkDataset(source.get(), opened ? opened.get() : file, openedName, depth + 1)) {
        return false;
      }
      if (!numbered) return true;
    }
  }

  enum class Found { File, Nothing, Failing, Refused };

  // Walks the names HDF5 tries for a source file up to the first one that
  // opens; any name on the way that leads outside refuses the source. A
  // file that is there but does not open ends the walk where HDF5 fails the
  // read there; where HDF5 looks on, the walk goes on too, but an HDF5 file
  // that does not open here (it might for HDF5) refuses the source.
  Found findSourceFile(const std::string& written, const std::string& name,
                       const std::string& referrer, const std::string& prefix, Handle* opened,
                       std::string* openedName) {
    for (const std::string& candidate : virtualSourceSearch(name, referrer, prefix)) {
      std::string real;
      Place place = placeOf(candidate, &real);
      if (place == Place::Absent) continue;
      if (place != Place::Within) {
        refuse("virtual source file", written, real, place);
        return Found::Refused;
      }
      QuietProbe quiet;
      *opened = fileHandle(H5Fopen(candidate.c_str(), intent_, fileAccess_.get()));
      if (*opened) {
        *openedName = candidate;
        return Found::File;
      }
      if (!virtualSearchPassesFilesThatDoNotOpen()) return Found::Failing;
      if (isHdf5File(candidate.c_str(), fileAccess_.get()) != 0) {
        reasonMessage(
            "%s: the virtual source file '%s' (%s) does not open, so HDF5 would look for it "
            "elsewhere; set QV_FOREIGN_DATA=allow to read them\n",
            node_, written.c_str(), real.c_str());
        return Found::Refused;
      }
    }
    return Found::Nothing;
  }

  const char* node_;
  hid_t file_;
  bool prepared_ = false;
  std::vector<std::string> roots_;
  unsigned intent_ = H5F_ACC_RDONLY;
  Handle fileAccess_;
  Handle datasetAccess_;
  LinkMet link_;
  std::set<std::string> checked_;
  std::vector<std::string>* accepted_;
};

// Walks the datasets a listing reaches (hard links from the root, each
// object once) and checks the sources of each.
class SourceWalk {
 public:
  SourceWalk(hid_t file, std::vector<std::string>* accepted) : file_(file), accepted_(accepted) {}

  bool walk(hid_t group, const std::string& path) {
    Visit visit{this, group, path, true};
    if (iterateMembersByName(group, member, &visit) < 0) return false;
    return visit.whole;
  }

 private:
  struct Visit {
    SourceWalk* walk;
    hid_t group;
    std::string path;
    bool whole;
  };

  // Called inside HDF5, so nothing may be thrown from here.
  static herr_t member(hid_t group, const char* name, const H5L_info_t* info, void* data) noexcept {
    Visit* visit = static_cast<Visit*>(data);
    try {
      if (!visit->walk->visitMember(group, name, info, visit->path)) visit->whole = false;
    } catch (const std::bad_alloc&) {
      visit->whole = false;
    }
    return 0;
  }

  bool visitMember(hid_t group, const char* name, const H5L_info_t* info, const std::string& path) {
    if (info->type != H5L_TYPE_HARD) return true;
    LinkTarget target = linkTarget(group, name, info);
    if (target.type != H5O_TYPE_GROUP && target.type != H5O_TYPE_DATASET) return true;
    std::string key = std::to_string(target.id.fileno) + ':' + std::to_string(target.id.objno[0]) +
                      ':' + std::to_string(target.id.objno[1]);
    if (!seen_.insert(key).second) return true;
    std::string full = path + '/' + name;
    if (target.type == H5O_TYPE_GROUP) {
      Handle member = groupHandle(H5Gopen2(group, name, H5P_DEFAULT));
      return member && walk(member.get(), full);
    }
    Handle dataset = openDatasetForValues(file_, full.c_str());
    if (!dataset) return false;
    SourceCheck check(full.c_str(), file_, accepted_);
    check.run(dataset.get());
    return true;
  }

  hid_t file_;
  std::vector<std::string>* accepted_;
  std::set<std::string> seen_;
};

bool foreignDataAllowed() {
  const char* setting = std::getenv("QV_FOREIGN_DATA");
  return setting != nullptr && std::strcmp(setting, "allow") == 0;
}

void (*onValuesFromOtherFiles)() = nullptr;

// Whether the dataset's values may come from other files: external storage
// or a virtual layout, or a creation list that cannot be read.
bool mayDrawOnOtherFiles(hid_t dataset) {
  Handle creation = plistHandle(H5Dget_create_plist(dataset));
  if (!creation) return true;
  const H5D_layout_t layout = H5Pget_layout(creation.get());
  if (layout == H5D_CONTIGUOUS) return H5Pget_external_count(creation.get()) != 0;
  return layout != H5D_CHUNKED && layout != H5D_COMPACT;
}

}  // namespace

Handle openDatasetForValues(hid_t file, const char* name) {
  Handle access = plistHandle(H5Pcreate(H5P_DATASET_ACCESS));
  if (access && setSourcePrefixes(access.get(), "${ORIGIN}") >= 0) {
    // HDF5 refuses other prefixes for a dataset that is open already (by
    // the caller, say); such a dataset is read with the prefixes it has.
    QuietProbe quiet;
    Handle dataset = datasetHandle(H5Dopen2(file, name, access.get()));
    if (dataset) return dataset;
  }
  return datasetHandle(H5Dopen2(file, name, H5P_DEFAULT));
}

bool acceptedSourceFiles(const char* fileName, std::vector<std::string>* files) {
  // The refusals are said again, and kept, when the fields are read.
  MessagesLeftUnkept unkept;
  try {
    Handle file;
    {
      QuietProbe quiet;
      file = fileHandle(H5Fopen(fileName, H5F_ACC_RDONLY, H5P_DEFAULT));
    }
    if (!file) return false;
    QuietProbe quiet;
    SourceWalk walk(file.get(), files);
    return walk.walk(file.get(), "");
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void setOnValuesFromOtherFiles(void (*call)()) { onValuesFromOtherFiles = call; }

bool valuesComeFromOwnDirectory(hid_t file, const char* name, hid_t dataset) {
  if (foreignDataAllowed()) return true;
  if (onValuesFromOtherFiles != nullptr && mayDrawOnOtherFiles(dataset)) onValuesFromOtherFiles();
  try {
    SourceCheck check(name, file);
    return check.run(dataset);
  } catch (const std::bad_alloc&) {
    return uncheckedSources(name);
  }
}

}  // namespace qv
