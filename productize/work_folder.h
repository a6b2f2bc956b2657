#pragma once
// Step 2 works on a private copy of the program's "S28" folder, so that a list or
// an image changed while a product is loaded cannot mix two revisions in one stack.
// The copy lives in a folder of its own, made for the run and removed after it.

#include <filesystem>
#include <string>

// Copies source into destination. A folder becomes destination/<its name> with
// everything below it; a file is copied onto a file or into a folder, replacing
// what stood there. Links below the source are copied as links and never followed;
// the copies are readable and writable by their owner, so that they can be deleted.
// False, with error naming the path and the reason, when anything was not copied:
// a missing source or destination, a destination inside the source (or the source
// onto itself), an entry that cannot be read, a special file. What was copied
// before the failure stays for the caller to delete.
bool CopyPath(const std::filesystem::path& source, const std::filesystem::path& destination, std::string& error);

// Deletes folder with everything below it. Links are removed, never followed; a
// read-only folder or file below it is made writable by its owner first. True when
// nothing is left.
bool DeleteFolderTree(const std::filesystem::path& folder);

// The work folder of one run: made with mkdtemp, mode 0700, in the temporary
// folder ($TMPDIR, else /tmp), its name carrying the port ("brenlow-COM7-Xa3f9Q").
// It is removed with everything in it by Remove or when the object goes.
class PrivateWorkFolder {
 public:
  PrivateWorkFolder() = default;
  ~PrivateWorkFolder() { Remove(); }
  PrivateWorkFolder(const PrivateWorkFolder&) = delete;
  PrivateWorkFolder& operator=(const PrivateWorkFolder&) = delete;

  // False, with error, when the folder could not be made.
  bool Create(const std::string& portName, std::string& error);
  // True when nothing is left of the folder (or none was made).
  bool Remove();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};
