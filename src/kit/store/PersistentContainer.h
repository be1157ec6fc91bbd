#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Result.h"
#include "kit/store/ManagedObjectContext.h"
#include "kit/store/ManagedObjectModel.h"

namespace kit {

namespace storedetail {
class Database;
}

// The records store: a data model and its SQLite file `<data dir>/<name>.sqlite`, with the one
// view context the program works in.
class PersistentContainer {
public:
    // The model is the resource `name`.json, loaded by loadPersistentStores.
    explicit PersistentContainer(std::string name);
    PersistentContainer(std::string name, std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentContainer();

    const std::string& name() const { return m_name; }
    // Where the store lives; change it before loading.
    const std::filesystem::path& storeURL() const { return m_storeURL; }
    void setStoreURL(std::filesystem::path url) { m_storeURL = std::move(url); }

    // Opens (or creates) the store and brings its tables up to the model. The completion runs
    // before this returns, with an error when the model or the store cannot be had. One start at a
    // time looks at the store (a lock on its folder; a second start waits, then finds the store the
    // first made). Before SQLite opens anything, what is at each of the store's names is looked at
    // (storedetail's inspectStoreFile, inspectStoreCompanion: never waiting on a FIFO nor reading
    // more than a header), its write-ahead log, shared-memory index and rollback journal where
    // SQLite keeps them (beside the file a link at the store's name leads to); then the store is
    // read without writing a byte (read-only, its journal mode kept): whose tables it holds and,
    // up to storedetail::kStoreCheckMaxBytes, whether SQLite finds every page sound. A store that
    // is not one (other bytes, a folder, a FIFO, a device, SQLite finding it no database), another
    // program's database, or a damaged one is moved aside by moveAside as "<file>.corrupt" with
    // what lies beside it under the same number (".corrupt.1"... past earlier copies of any of
    // them), provided the name still holds the file that was looked at (else it is looked at
    // again), and a new store is made; of a damaged store, every record that can still be read is
    // carried into the new one (carriedRecords). A log, index or journal that is no regular file is
    // moved aside the same way, and so is a log beside an empty or missing store (SQLite would
    // delete it). Each is listed by setAside(). A store that cannot be opened or made
    // (permissions, a read-only file system, a link to a device or a folder, a file that cannot be
    // moved aside) is an error naming the file, which is left as it is. After an error it may be
    // called again (the disk was full: once there is room); the view context, taken before, gets
    // the store.
    void loadPersistentStores(const std::function<void(std::optional<Error>)>& completion);
    bool isLoaded() const { return m_db != nullptr; }
    // Whether an error of the store (loading or saving) comes of a full disk or an exhausted
    // quota: the store is as it was, and the same step may work once there is room.
    static bool isDiskFull(const Error& error);
    // Whether an error of loading comes of the store's files (they cannot be opened, read, written
    // or made; the disk is full): they are as they were, and the program may go on without the
    // store. Otherwise it comes of the data model, a file of the program's own.
    static bool isStoreFileError(const Error& error);

    // A file the last load moved aside, its bytes kept: `file` is now `aside`.
    struct SetAsideFile {
        std::filesystem::path file;
        std::filesystem::path aside;
        std::string why;  // after the file's name: "is not an SQLite database"
        // "The store <file> <why>; it was kept as <aside>" (its log and index named as such).
        std::string description() const;
    };
    const std::vector<SetAsideFile>& setAside() const { return m_setAside; }
    // How many records of a damaged store the last load carried into the new one.
    std::size_t carriedRecords() const { return m_carried; }

    // The main-thread context. Before a successful load it has no store: fetch and save fail.
    std::shared_ptr<ManagedObjectContext> viewContext();
    std::shared_ptr<const ManagedObjectModel> managedObjectModel() const { return m_model; }

private:
    std::string m_name;
    std::filesystem::path m_storeURL;
    std::shared_ptr<const ManagedObjectModel> m_model;
    std::shared_ptr<storedetail::Database> m_db;
    std::shared_ptr<ManagedObjectContext> m_viewContext;
    std::vector<SetAsideFile> m_setAside;
    std::size_t m_carried = 0;
};

}  // namespace kit
