#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
    // before this returns, with an error when the model or the store cannot be had. A file
    // that is not a store of ours is reported and left exactly as it is. After an error it may
    // be called again (the disk was full: once there is room); the view context, taken before,
    // gets the store.
    void loadPersistentStores(const std::function<void(std::optional<Error>)>& completion);
    bool isLoaded() const { return m_db != nullptr; }
    // Whether an error of the store (loading or saving) comes of a full disk or an exhausted
    // quota: the store is as it was, and the same step may work once there is room.
    static bool isDiskFull(const Error& error);

    // The main-thread context. Before a successful load it has no store: fetch and save fail.
    std::shared_ptr<ManagedObjectContext> viewContext();
    std::shared_ptr<const ManagedObjectModel> managedObjectModel() const { return m_model; }

private:
    std::string m_name;
    std::filesystem::path m_storeURL;
    std::shared_ptr<const ManagedObjectModel> m_model;
    std::shared_ptr<storedetail::Database> m_db;
    std::shared_ptr<ManagedObjectContext> m_viewContext;
};

}  // namespace kit
