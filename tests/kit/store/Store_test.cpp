/*
 * Tests for the store layer: a JSON model loader, a PersistentContainer that opens an SQLite file
 * in the data folder, and the contexts through which records are inserted, fetched, changed,
 * deleted, saved and rolled back. Most cases open containers through StoreTest::open() and check
 * the result twice: through the same context, and through a freshly opened container that rereads
 * the file. The later cases put bad things at the store's name, at its "-wal" log or at its "-shm"
 * index before a load: foreign bytes, FIFOs, folders, links, sparse files, damaged pages and other
 * programs' databases. They then check what loadPersistentStores reports, what setAside() lists
 * and that each ".corrupt" copy matches what was there. Free helpers drive SQLite directly to
 * build these files without going through the container.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "kit/core/Fatal.h"
#include "kit/core/Paths.h"
#include "kit/store/Database.h"
#include "kit/store/PersistentContainer.h"

namespace {

using kit::ManagedObject;
using kit::ManagedObjectModel;
using kit::PersistentContainer;
using kit::Value;
using kit::test::shapeOf;

// Two entities. Reading.level is a required int16 whose default is 0; the tests rely on that
// default and on the requirement. Reading.note and Words.word declare only a name and a type.
const char* kModel = R"({
  "name": "Test",
  "entities": [
    { "name": "Reading", "attributes": [
        { "name": "level", "type": "int16", "optional": false, "default": 0 },
        { "name": "note", "type": "string" } ] },
    { "name": "Words", "attributes": [ { "name": "word", "type": "string" } ] } ] })";

// Parses kModel afresh on each call, so each container gets its own model instance. A parse
// failure is recorded as a test failure that carries the parser's description.
std::shared_ptr<const ManagedObjectModel> testModel() {
    auto model = ManagedObjectModel::fromJson(kModel, "Test.json");
    EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().description);
    return *model;
}

// Fixture whose helpers open the test store and read or add readings. The tests also use the
// inherited home() for paths outside the data folder.
class StoreTest : public kit::test::KitTest {
protected:
    // A loaded container on <home data>/Test.sqlite.
    std::unique_ptr<PersistentContainer> open(std::shared_ptr<const ManagedObjectModel> model = nullptr) {
        // A null model means testModel(). AnOlderStoreGainsNewAttributes passes another model to
        // open the same file under a different version of it.
        auto c = std::make_unique<PersistentContainer>("Test", model ? model : testModel());
        std::optional<kit::Error> error;
        // The test reads `error` straight after this call, so it expects the completion handler to
        // have run by the time loadPersistentStores returns.
        c->loadPersistentStores([&](std::optional<kit::Error> e) { error = e; });
        // gtest evaluates the streamed text only when the expectation fails, that is, only when
        // `error` holds a value.
        EXPECT_FALSE(error) << error->description;
        return c;
    }
    static std::vector<std::string> notes(kit::ManagedObjectContext& ctx) {
        std::vector<std::string> out;
        auto all = ctx.fetch("Reading");
        EXPECT_TRUE(all.ok());
        for (auto& o : *all) out.push_back(o->stringValue("note").value_or("<none>"));
        return out;
    }
    // Adds an unsaved Reading to `ctx` and returns it, so the caller can check its flags before
    // and after a save.
    std::shared_ptr<ManagedObject> insert(kit::ManagedObjectContext& ctx, int level, const std::string& note) {
        auto o = ctx.insertNewObject("Reading");
        EXPECT_TRUE(o->setValue("level", level).ok());
        EXPECT_TRUE(o->setValue("note", note).ok());
        return o;
    }
};

// Loads the app's own model resource from the source tree. Checks that SoundData has three int16
// attributes and two optional strings, and that Words declares both word and currentDate.
TEST(ManagedObjectModelTest, DataModelResourceDeclaresBothEntities) {
    auto model = ManagedObjectModel::load(std::filesystem::path(UMBRA_SOURCE_DIR) / "resources" / "DbData.json");
    ASSERT_TRUE(model.ok()) << model.error().description;
    EXPECT_EQ((*model)->name(), "DbData");
    const auto* sound = (*model)->entity("SoundData");
    ASSERT_NE(sound, nullptr);
    for (const char* key : {"maximum", "minimum", "average"}) {
        ASSERT_NE(sound->attribute(key), nullptr) << key;
        EXPECT_EQ(sound->attribute(key)->type, kit::AttributeType::Int16);
    }
    for (const char* key : {"place", "currentDate"}) {
        ASSERT_NE(sound->attribute(key), nullptr) << key;
        EXPECT_EQ(sound->attribute(key)->type, kit::AttributeType::String);
        EXPECT_TRUE(sound->attribute(key)->optional);
    }
    const auto* words = (*model)->entity("Words");
    ASSERT_NE(words, nullptr);
    EXPECT_NE(words->attribute("word"), nullptr);
    EXPECT_NE(words->attribute("currentDate"), nullptr);
}

// Each malformed model must fail, and its error must contain both the name passed to fromJson and
// the element at fault.
TEST(ManagedObjectModelTest, BadModelsNameFileAndElement) {
    struct Case {
        const char* text;
        const char* element;
    };
    // Among the cases: names that differ only in case ("E"/"e", "a"/"A") are refused at the second
    // occurrence. A default of 40000 lies beyond int16's 32767. The misspelt key "optinal" is
    // reported as unknown. "_pk" is refused as an attribute name; it is the key column that
    // makeStoreOfReadings gives each table.
    const Case cases[] = {
        {"{ \"name\": \"M\", \"entities\": [ }", "not valid JSON"},
        {"[]", "top level"},
        {R"({"name":"M"})", "entities"},
        {R"({"name":"M","entities":[{"name":"1bad","attributes":[]}]})", "entities[0]"},
        {R"({"name":"M","entities":[{"name":"E","attributes":[]},{"name":"e","attributes":[]}]})", "entities[1] \"e\""},
        {R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"a","type":"int17"}]}]})",
         "entities[0] \"E\".attributes[0] \"a\": unknown type \"int17\""},
        {R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"a","type":"string"},{"name":"A","type":"string"}]}]})",
         "attributes[1] \"A\""},
        {R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"a","type":"int16","default":40000}]}]})",
         "attributes[0] \"a\": bad default"},
        {R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"a","type":"string","optinal":true}]}]})",
         "unknown key \"optinal\""},
        {R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"_pk","type":"int64"}]}]})",
         "attributes[0] \"_pk\""},
    };
    // The second argument names the source in messages, and the test checks that every description
    // contains it.
    for (const auto& c : cases) {
        auto model = ManagedObjectModel::fromJson(c.text, "/res/Broken.json");
        ASSERT_FALSE(model.ok()) << c.text;
        EXPECT_NE(model.error().description.find("/res/Broken.json"), std::string::npos) << model.error().description;
        EXPECT_NE(model.error().description.find(c.element), std::string::npos) << model.error().description;
    }
}

// With no model given, the container looks for a resource named after itself. The failure must
// name NoSuchModel.json, and no store file may be created.
TEST_F(StoreTest, MissingModelResourceIsReportedByTheLoad) {
    PersistentContainer c("NoSuchModel");
    std::optional<kit::Error> error;
    c.loadPersistentStores([&](std::optional<kit::Error> e) { error = e; });
    ASSERT_TRUE(error);
    EXPECT_NE(error->description.find("NoSuchModel.json"), std::string::npos) << error->description;
    EXPECT_FALSE(std::filesystem::exists(c.storeURL()));
}

// Saves in two steps within one context, then reopens the file to check that the three rows come
// back in insertion order.
TEST_F(StoreTest, KeepsInsertionOrderAndTheSameInstancesAcrossReopening) {
    {
        auto c = open();
        EXPECT_EQ(c->storeURL(), kit::Paths::dataDir() / "Test.sqlite");
        auto ctx = c->viewContext();
        auto a = insert(*ctx, 1, "A");
        EXPECT_TRUE(a->isInserted());
        EXPECT_TRUE(a->objectID().isTemporary());
        ASSERT_TRUE(ctx->save().ok());
        insert(*ctx, 2, "B");
        insert(*ctx, 3, "C");
        ASSERT_TRUE(ctx->save().ok());
        EXPECT_FALSE(ctx->hasChanges());
        EXPECT_FALSE(a->isInserted());
        EXPECT_FALSE(a->objectID().isTemporary());

        auto all = ctx->fetch("Reading");
        ASSERT_TRUE(all.ok());
        ASSERT_EQ(all->size(), 3u);
        EXPECT_EQ((*all)[0], a);  // a registered row gives the same object
        // Two fetches of the same rows give identical pointers, because the context hands back its
        // registered object for a row instead of making a new one.
        auto again = ctx->fetch("Reading");
        EXPECT_EQ((*again)[2], (*all)[2]);
    }
    // The first container has been destroyed, so this one reads only what reached the file.
    auto c = open();
    EXPECT_EQ(notes(*c->viewContext()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(*c->viewContext()->count("Words"), 0u);
}

// A delete and an update stay in the context until save. A second container then sees B and the
// changed C, without A.
TEST_F(StoreTest, DeleteAndUpdateReachTheStoreOnlyWhenSaved) {
    auto c = open();
    auto ctx = c->viewContext();
    insert(*ctx, 1, "A");
    insert(*ctx, 2, "B");
    insert(*ctx, 3, "C");
    ASSERT_TRUE(ctx->save().ok());
    auto all = *ctx->fetch("Reading");

    ctx->deleteObject(all[0]);
    EXPECT_TRUE(all[0]->isDeleted());
    EXPECT_TRUE(ctx->hasChanges());
    EXPECT_EQ(notes(*ctx), (std::vector<std::string>{"B", "C"}));  // pending delete left out
    ASSERT_TRUE(all[2]->setValue("note", "C2").ok());
    EXPECT_TRUE(all[2]->isUpdated());
    ASSERT_TRUE(ctx->save().ok());
    // Once the delete is saved, the deleted object is detached from its context.
    EXPECT_EQ(all[0]->managedObjectContext(), nullptr);

    auto other = open();
    EXPECT_EQ(notes(*other->viewContext()), (std::vector<std::string>{"B", "C2"}));
}

// One saved object is both changed and then deleted, and a new one is inserted. Rollback must undo
// all three, in whatever order they were made.
TEST_F(StoreTest, RollbackDiscardsInsertsDeletesAndChanges) {
    auto c = open();
    auto ctx = c->viewContext();
    insert(*ctx, 1, "A");
    ASSERT_TRUE(ctx->save().ok());
    auto a = (*ctx->fetch("Reading"))[0];

    auto b = insert(*ctx, 2, "B");
    ASSERT_TRUE(a->setValue("note", "changed").ok());
    ctx->deleteObject(a);
    // After rollback, a is neither deleted nor changed, and the unsaved b is detached, with no
    // context and no longer marked inserted.
    ctx->rollback();

    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_FALSE(a->isDeleted());
    EXPECT_EQ(a->stringValue("note"), "A");
    EXPECT_FALSE(b->isInserted());
    EXPECT_EQ(b->managedObjectContext(), nullptr);
    // A save with nothing pending succeeds, and the file still holds only A.
    EXPECT_TRUE(ctx->save().ok());
    EXPECT_EQ(notes(*open()->viewContext()), (std::vector<std::string>{"A"}));
}

// An injected error makes the save fail after its statements have run. The transaction is rolled
// back, so the file is untouched and the context keeps its pending changes.
TEST_F(StoreTest, FailedSaveWritesNothingAndKeepsChangesPendingUntilRolledBack) {
    auto c = open();
    auto ctx = c->viewContext();
    insert(*ctx, 1, "A");
    ASSERT_TRUE(ctx->save().ok());
    auto a = (*ctx->fetch("Reading"))[0];

    insert(*ctx, 2, "B");
    ctx->deleteObject(a);
    kit::Error injected;
    injected.description = "disk full";
    // The injection serves one save: in the deletion test below, a second save with the same
    // pending changes succeeds.
    ctx->setFailureInjection(injected);
    auto st = ctx->save();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().description, "disk full");

    // The statements ran inside the transaction; the rollback undid them.
    EXPECT_EQ(notes(*open()->viewContext()), (std::vector<std::string>{"A"}));
    EXPECT_TRUE(ctx->hasChanges());
    EXPECT_TRUE(a->isDeleted());

    ctx->rollback();
    // After rollback nothing is pending, so this save writes nothing. The store and the context
    // both still show only A.
    EXPECT_TRUE(ctx->save().ok());  // nothing left to commit
    EXPECT_EQ(notes(*open()->viewContext()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(notes(*ctx), (std::vector<std::string>{"A"}));
}

// Objects fetched by a second container start as faults: the rows are found, but their values are
// not yet read.
TEST_F(StoreTest, FetchedRecordsAreReadFromTheStoreOnFirstUse) {
    auto writer = open();
    auto w = writer->viewContext();
    insert(*w, 1, "A");
    insert(*w, 2, "B");
    insert(*w, 3, "C");
    ASSERT_TRUE(w->save().ok());

    auto reader = open();
    auto r = reader->viewContext();
    auto fetched = *r->fetch("Reading");
    ASSERT_EQ(fetched.size(), 3u);
    for (const auto& o : fetched) EXPECT_TRUE(o->isFault());

    // Changed and removed by another context after the fetch, before the first read.
    auto written = *w->fetch("Reading");
    ASSERT_TRUE(written[1]->setValue("note", "B2").ok());
    w->deleteObject(written[2]);
    ASSERT_TRUE(w->save().ok());

    // The first read of a fault fills it from the store as it is now. fetched[1] therefore sees
    // B2, and fetched[2], whose row is gone, reads a null note.
    EXPECT_EQ(fetched[0]->integerValue("level"), 1);
    EXPECT_FALSE(fetched[0]->isFault());
    EXPECT_EQ(fetched[1]->stringValue("note"), "B2");
    EXPECT_TRUE(fetched[2]->value("note").isNull());

    // Setting one value of a fault keeps the others as stored.
    auto again = open();
    auto first = (*again->viewContext()->fetch("Reading"))[0];
    ASSERT_TRUE(first->isFault());
    ASSERT_TRUE(first->setValue("note", "A2").ok());
    EXPECT_TRUE(first->isUpdated());
    ASSERT_TRUE(again->viewContext()->save().ok());
    auto check = (*open()->viewContext()->fetch("Reading"))[0];
    EXPECT_EQ(check->integerValue("level"), 1);
    EXPECT_EQ(check->stringValue("note"), "A2");
}

// fetchLazily returns references instead of objects. An object is made only when object() is first
// called, and the references follow the context's pending state.
TEST_F(StoreTest, LazilyFetchedRecordsAreMadeWhenUsed) {
    auto c = open();
    auto ctx = c->viewContext();
    auto a = insert(*ctx, 1, "A");
    insert(*ctx, 2, "B");
    insert(*ctx, 3, "C");
    ASSERT_TRUE(ctx->save().ok());
    ctx->deleteObject(a);
    auto d = insert(*ctx, 4, "D");

    auto refs = *ctx->fetchLazily("Reading");
    ASSERT_EQ(refs.size(), 3u);  // B and C, then the new D; A is pending deletion
    EXPECT_EQ(refs[2].object(), d);
    // The copy is taken before the first object() call, to show that copies share the context's
    // one object for the row.
    const kit::ObjectRef copy = refs[0];
    auto b = refs[0].object();
    ASSERT_TRUE(b);
    // The object made from a reference is a fault until one of its values is read.
    EXPECT_TRUE(b->isFault());
    EXPECT_EQ(b->stringValue("note"), "B");
    EXPECT_EQ(copy.object(), b);  // the context's object for the row, whichever reference asks
    EXPECT_EQ((*ctx->fetch("Reading"))[0], b);
    // Rollback brings A back and drops D, while the references in `refs` were taken before it.
    ctx->rollback();

    // A reference first used after its context is gone reads from the store it was fetched from.
    const kit::ObjectRef late = refs[1];
    refs.clear();
    ctx.reset();
    c.reset();
    ASSERT_TRUE(late.object());
    EXPECT_EQ(late.object()->managedObjectContext(), nullptr);
    EXPECT_EQ(late.object()->entity().name, "Reading");
    EXPECT_EQ(late.object()->stringValue("note"), "C");
}

// Deleting through references counts each row once, whichever reference is used and whether or not
// its object was made. Rollback and a failed save both leave the pending deletions handled as for
// objects.
TEST_F(StoreTest, RecordsDeletedByReferenceAreLeftOutUntilSavedOrRolledBack) {
    auto c = open();
    auto ctx = c->viewContext();
    for (const char* note : {"A", "B", "C", "D", "E"}) insert(*ctx, 1, note);
    ASSERT_TRUE(ctx->save().ok());
    auto refs = *ctx->fetchLazily("Reading");
    ASSERT_EQ(refs.size(), 5u);

    // Deletes A through a reference never made, B through the same reference twice, C after making
    // its object, and D through a copy. Only E stays.
    auto deleteFour = [&] {
        ctx->deleteObject(refs[0]);  // never made
        ctx->deleteObject(refs[1]);
        ctx->deleteObject(refs[1]);  // twice is once
        ASSERT_TRUE(refs[2].object());
        ctx->deleteObject(refs[2]);  // made before: deleted as an object
        const kit::ObjectRef copy = refs[3];
        ctx->deleteObject(copy);
    };
    deleteFour();
    EXPECT_TRUE(ctx->hasChanges());
    EXPECT_TRUE(refs[2].object()->isDeleted());
    EXPECT_TRUE(refs[3].object()->isDeleted());  // made after its deletion: still pending deletion
    // The count already leaves out the four pending deletions: 5 − 4 = 1.
    EXPECT_EQ(*ctx->count("Reading"), 1u);
    EXPECT_EQ(notes(*ctx), (std::vector<std::string>{"E"}));

    // Rollback must also undo the deletions made through references whose objects were never made.
    ctx->rollback();
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_FALSE(refs[3].object()->isDeleted());
    EXPECT_EQ(notes(*ctx), (std::vector<std::string>{"A", "B", "C", "D", "E"}));

    deleteFour();
    kit::Error injected;
    injected.description = "disk full";
    ctx->setFailureInjection(injected);
    // The failed save writes nothing: a fresh container still reads all five rows.
    ASSERT_FALSE(ctx->save().ok());
    EXPECT_EQ(notes(*open()->viewContext()), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(*ctx->count("Reading"), 1u);  // still pending
    // The same four deletions, still pending, now save, and the file keeps only E.
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(notes(*open()->viewContext()), (std::vector<std::string>{"E"}));
    EXPECT_EQ(*ctx->count("Reading"), 1u);
}

// The fetched objects outlive the container, its context, model and store connection.
TEST_F(StoreTest, FetchedRecordsOutliveTheirContext) {
    {
        // Saves A and B, then closes this container, so the next container reads from the file.
        auto c = open();
        insert(*c->viewContext(), 1, "A");
        insert(*c->viewContext(), 2, "B");
        ASSERT_TRUE(c->viewContext()->save().ok());
    }
    std::shared_ptr<ManagedObject> kept, removed;
    {
        auto c = open();
        auto all = *c->viewContext()->fetch("Reading");
        ASSERT_EQ(all.size(), 2u);
        kept = all[0];
        removed = all[1];
        c->viewContext()->deleteObject(removed);
        ASSERT_TRUE(c->viewContext()->save().ok());
        // `kept` was never read and is still a fault when its container, context and model go out
        // of scope.
        EXPECT_TRUE(kept->isFault());
    }
    EXPECT_EQ(kept->managedObjectContext(), nullptr);
    EXPECT_EQ(kept->entity().name, "Reading");
    EXPECT_EQ(kept->stringValue("note"), "A");  // read from the store it was fetched from
    EXPECT_FALSE(kept->isFault());
    // `removed` was deleted and saved. Once its context is gone, reading it yields null instead of
    // an error.
    EXPECT_EQ(removed->managedObjectContext(), nullptr);
    EXPECT_EQ(removed->entity().name, "Reading");
    EXPECT_TRUE(removed->value("note").isNull());
}

// Deletes 672 of 1203 Words in one save and checks, in order, that exactly the other 531 remain.
TEST_F(StoreTest, ManyDeletionsInOneSaveRemoveExactlyThoseRecords) {
    auto c = open();
    auto ctx = c->viewContext();
    // Runs of consecutive records below 200, then every other one: 501 lone records, a full
    // batch of them and a remainder.
    const int n = 1203;
    // Inserts the words "0" to "1202", each holding its own index, so the survivors can be
    // compared by text.
    for (int i = 0; i < n; ++i) ASSERT_TRUE(ctx->insertNewObject("Words")->setValue("word", std::to_string(i)).ok());
    ASSERT_TRUE(ctx->save().ok());
    auto all = *ctx->fetch("Words");
    std::vector<std::string> kept;
    for (int i = 0; i < n; ++i) {
        // Below 200, only multiples of 7 stay: 29 kept and 171 deleted, in runs of six. From 200
        // on, only even numbers stay: 502 kept and 501 deleted one by one. That makes 531 kept and
        // 672 deleted in all.
        if (i < 200 ? i % 7 == 0 : i % 2 == 0)
            kept.push_back(std::to_string(i));
        else
            ctx->deleteObject(all[static_cast<std::size_t>(i)]);
    }
    // count() already excludes the pending deletions before the save.
    EXPECT_EQ(*ctx->count("Words"), kept.size());
    ASSERT_TRUE(ctx->save().ok());

    auto other = open();
    std::vector<std::string> left;
    auto stored = other->viewContext()->fetch("Words");
    ASSERT_TRUE(stored.ok());
    for (const auto& o : *stored) left.push_back(o->stringValue("word").value_or("?"));
    EXPECT_EQ(left, kept);
}

// setValue takes any integer. The int16 range is checked when saving, and the error names
// Reading.level and says "out of range".
TEST_F(StoreTest, Int16RangeIsCheckedOnSave) {
    struct Case {
        long long level;
        bool ok;
    };
    // Both ends of the range, 32767 and −32768, pass. One step beyond either end, and 100000,
    // fail.
    const Case cases[] = {{32767, true}, {-32768, true}, {32768, false}, {-32769, false}, {100000, false}};
    auto c = open();
    auto ctx = c->viewContext();
    for (const auto& tc : cases) {
        auto o = ctx->insertNewObject("Reading");
        ASSERT_TRUE(o->setValue("level", Value(tc.level)).ok());
        auto st = ctx->save();
        EXPECT_EQ(st.ok(), tc.ok) << tc.level;
        if (!st.ok()) {
            EXPECT_NE(st.error().description.find("Reading.level"), std::string::npos) << st.error().description;
            EXPECT_NE(st.error().description.find("out of range"), std::string::npos) << st.error().description;
            // Rollback drops the refused insert. Without it, the bad object would stay pending and
            // make every later save fail.
            ctx->rollback();
        }
    }
    // Only the two in-range readings reached the file, in the order they were saved.
    auto all = *open()->viewContext()->fetch("Reading");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->integerValue("level"), 32767);
    EXPECT_EQ(all[1]->integerValue("level"), -32768);
}

// Checks run at two points. An unknown key or a value of the wrong kind is refused by setValue and
// leaves the old value. A null in a required attribute is accepted by setValue and refused only by
// save.
TEST_F(StoreTest, RequiredValuesUnknownKeysAndWrongKindsAreRefused) {
    auto c = open();
    auto ctx = c->viewContext();
    auto o = ctx->insertNewObject("Reading");
    EXPECT_EQ(o->integerValue("level"), 0);  // the model's default
    EXPECT_FALSE(o->setValue("nope", 1).ok());
    EXPECT_FALSE(o->setValue("level", "ten").ok());
    EXPECT_EQ(o->integerValue("level"), 0);
    // Null is accepted here even though level is not optional. The save below is what refuses it,
    // with a message naming Reading.level.
    ASSERT_TRUE(o->setValue("level", Value()).ok());
    auto st = ctx->save();
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().description.find("Reading.level is a required value"), std::string::npos);
}

// A note holding quotes, a closing parenthesis and an SQL statement must come back byte for byte.
// The table must also survive for the rows to be read at all.
TEST_F(StoreTest, TextIsBoundNotSpliced) {
    const std::string tricky = "it's \"x\"'); DROP TABLE Reading; --";
    {
        auto c = open();
        auto ctx = c->viewContext();
        insert(*ctx, 1, tricky);
        ASSERT_TRUE(ctx->save().ok());
    }
    EXPECT_EQ(notes(*open()->viewContext()), (std::vector<std::string>{tricky}));
}

// A file written under a model without level is opened under the full model. The old row keeps its
// note and reads a null level, not the model's default of 0.
TEST_F(StoreTest, AnOlderStoreGainsNewAttributes) {
    auto v1 = ManagedObjectModel::fromJson(
        R"({"name":"Test","entities":[{"name":"Reading","attributes":[{"name":"note","type":"string"}]}]})", "v1");
    ASSERT_TRUE(v1.ok());
    {
        auto c = open(*v1);
        auto o = c->viewContext()->insertNewObject("Reading");
        ASSERT_TRUE(o->setValue("note", "old").ok());
        ASSERT_TRUE(c->viewContext()->save().ok());
    }
    auto c = open();
    auto all = *c->viewContext()->fetch("Reading");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->stringValue("note"), "old");
    EXPECT_TRUE(all[0]->value("level").isNull());
}

// Makes `file` a sparse file of `size` zero bytes (no room taken).
void makeSparse(const std::filesystem::path& file, off_t size) {
    // O_TRUNC drops any earlier content. ftruncate then sets the length without writing any data,
    // so the whole file reads as zero bytes.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// What is at the store's names and is no store, or no part of one: each is set aside as
// "<file>.corrupt" as it was (bytes, link, folder contents), said by setAside(), and a new store
// is made; a store of records with a log or index that is no regular file keeps its records. Kept
// for the app's start (AppDelegate::persistentContainer, the only caller), which says each.
TEST_F(StoreTest, WhatIsNoStoreIsSetAsideKeptAndANewStoreMade) {
    namespace fs = std::filesystem;
    // The store and its two companions, named as SQLite names them: the store's path plus "-wal"
    // for the log and "-shm" for the index.
    const fs::path store = kit::Paths::dataDir() / "Test.sqlite";
    const fs::path wal = store.string() + "-wal", shm = store.string() + "-shm";
    auto fifo = [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); };
    // The folder holds a file of its own, so its copy set aside can be compared by shape, contents
    // included.
    auto folder = [](const fs::path& f) {
        fs::create_directories(f);
        std::ofstream(f / "mine.txt") << "a file of the user's";
    };
    // A 100-byte block that starts with SQLite's 16-byte format string. It is followed by filler,
    // so the file looks like SQLite at its start but holds no database.
    std::string header(100, '\0');
    header.replace(0, 16, std::string("SQLite format 3\0", 16));
    header[16] = 0x10;  // 4096-byte pages
    header[18] = header[19] = 1;
    header[21] = 64, header[22] = 32, header[23] = 32;
    struct Case {
        const char* what;
        bool earlierStore;  // a store holding one reading comes first
        fs::path at;
        std::function<void(const fs::path&)> make;
        const char* why;
        std::vector<fs::path> alsoAside;  // set aside with it
    };
    // Each case builds one bad thing at `at`. After the load, it expects `at` and the files in
    // alsoAside to be set aside, a new store to be made, and the earlier reading to survive only
    // where the store itself was good.
    const std::vector<Case> cases{
        {"other bytes",
         false,
         store,
         [](const fs::path& f) {
             std::ofstream(f, std::ios::binary) << "these are my notes, not a database\n" << std::string(5000, 'x');
         },
         "is not an SQLite database",
         {}},
        {"other bytes over a store with its log",
         true,
         store,
         [&](const fs::path& f) {
             // The log of the earlier store stays (its reading not yet in the file).
             auto db = kit::storedetail::Database::open(f);
             ASSERT_TRUE(db.ok());
             // wal_autocheckpoint=0 keeps the insert in the log instead of copying it into the
             // file.
             ASSERT_TRUE((*db)->exec("PRAGMA wal_autocheckpoint=0; INSERT INTO Reading (level) VALUES (7)"));
             // Closing SQLite's last connection normally folds the log into the file and deletes
             // it. Copying the log first and renaming the copy back leaves a log that still holds
             // the commit.
             fs::copy_file(wal, fs::path(wal.string() + ".kept"));
             db->reset();
             fs::rename(fs::path(wal.string() + ".kept"), wal);
             std::ofstream(f, std::ios::binary | std::ios::trunc) << "copied over it";
         },
         "is not an SQLite database",
         {wal}},
        {"a log whose store was emptied",
         true,
         wal,
         [&](const fs::path&) {
             auto db = kit::storedetail::Database::open(store);
             ASSERT_TRUE(db.ok());
             ASSERT_TRUE((*db)->exec("PRAGMA wal_autocheckpoint=0; INSERT INTO Reading (level) VALUES (7)"));
             fs::copy_file(wal, fs::path(wal.string() + ".kept"));
             db->reset();
             fs::rename(fs::path(wal.string() + ".kept"), wal);
             // The store is truncated to zero bytes. The log it leaves beside it has no store to
             // belong to, and it is the only file set aside.
             std::ofstream(store, std::ios::binary | std::ios::trunc).flush();
         },
         "belongs to no store (the store beside it is empty or missing)",
         {}},
        {"SQLite's header over other bytes",
         false,
         store,
         [&](const fs::path& f) { std::ofstream(f, std::ios::binary) << header << std::string(8192, 'z'); },
         "is not an SQLite database (",
         {}},
        {"a FIFO", false, store, fifo, "is not a regular file (a FIFO)", {}},
        {"a folder", false, store, folder, "is a folder, not a database file", {}},
        {"a 2 GiB sparse file",
         false,
         store,
         [](const fs::path& f) { makeSparse(f, off_t{2} << 30); },
         "is not an SQLite database",
         {}},
        {"a log that is a FIFO", true, wal, fifo, "is not a regular file (a FIFO)", {}},
        {"a log that is a folder", true, wal, folder, "is a folder, not a database file", {}},
        {"an index that is a FIFO", true, shm, fifo, "is not a regular file (a FIFO)", {}},
        {"an index that is a folder", true, shm, folder, "is a folder, not a database file", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty data folder, so earlier cases leave no files or copies
        // behind.
        fs::remove_all(kit::Paths::dataDir());
        fs::create_directories(kit::Paths::dataDir());
        if (c.earlierStore) {
            auto first = open();
            insert(*first->viewContext(), 3, "kept");
            ASSERT_TRUE(first->viewContext()->save().ok());
        }
        c.make(c.at);
        std::map<fs::path, std::string> before;
        // The shapes are recorded before the load. Each ".corrupt" copy must match the shape of
        // the file it came from.
        for (const auto& p : {store, wal, shm}) before[p] = shapeOf(p);

        PersistentContainer container("Test", testModel());
        std::optional<kit::Error> error;
        container.loadPersistentStores([&](std::optional<kit::Error> e) { error = e; });
        EXPECT_FALSE(error) << error->description;
        EXPECT_TRUE(container.isLoaded());
        const auto& aside = container.setAside();
        EXPECT_EQ(aside.size(), 1 + c.alsoAside.size());
        // Skips the per-file checks when the count is off, so that the indexes into aside and
        // alsoAside stay in range.
        if (error || aside.size() != 1 + c.alsoAside.size()) continue;
        EXPECT_EQ(aside[0].file, c.at);
        EXPECT_EQ(aside[0].aside, fs::path(c.at.string() + ".corrupt"));
        // The message must say the path followed directly by the reason, and must name the copy.
        EXPECT_NE(aside[0].description().find(c.at.string() + " " + c.why), std::string::npos)
            << aside[0].description();
        EXPECT_NE(aside[0].description().find("it was kept as " + c.at.string() + ".corrupt"), std::string::npos);
        for (const auto& a : aside) EXPECT_EQ(shapeOf(a.aside), before[a.file]) << a.file;
        for (std::size_t i = 0; i < c.alsoAside.size(); ++i) EXPECT_EQ(aside[i + 1].file, c.alsoAside[i]);

        auto ctx = container.viewContext();
        auto readings = ctx->fetch("Reading");
        ASSERT_TRUE(readings.ok()) << readings.error().description;
        // The store keeps its reading where only its log or index went aside (but an emptied one).
        const bool kept = c.earlierStore && c.at != store && !before[store].empty();
        EXPECT_EQ(readings->size(), kept ? 1u : 0u);
        // Whatever was set aside, the new store must accept and save a record.
        insert(*ctx, 1, "new");
        EXPECT_TRUE(ctx->save().ok());
    }
}

// A store that cannot be had where it is: an error naming the file, and nothing is changed or
// made. A link to what is no regular file is not followed to set aside what it leads to (a device,
// someone's folder). A link to nothing is followed where its folder exists (the store is made
// there).
TEST_F(StoreTest, AStoreThatCannotBeHadIsSaidByNameAndALinkToNothingIsFollowed) {
    namespace fs = std::filesystem;
    const fs::path data = kit::Paths::dataDir(), store = data / "Test.sqlite";
    const fs::path wal = store.string() + "-wal", shm = store.string() + "-shm";
    // A path under home whose folder is never created in the loop, standing for a drive that is
    // not attached.
    const fs::path unplugged = home() / "unplugged" / "Test.sqlite";
    struct Case {
        const char* what;
        bool earlierStore;
        fs::path at;
        fs::path to;  // what the link at `at` leads to
        std::string says;
    };
    const std::vector<Case> cases{
        {"a link into a folder that is not there", false, store, unplugged,
         store.string() + " is a link to " + unplugged.string() + ", whose folder does not exist"},
        {"a link to /dev/zero", false, store, "/dev/zero",
         store.string() + " is a link to /dev/zero, which is not a regular file (a device); it is left as it is"},
        {"a log that is a link to /dev/zero", true, wal, "/dev/zero",
         "The store's write-ahead log " + wal.string() + " is a link to /dev/zero, which is not a regular file"},
        {"an index that is a link to a folder", true, shm, home(),
         "The store's shared-memory index " + shm.string() + " is a link to " + home().string() +
             ", which is a folder, not a database file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        fs::create_directories(data);
        // The log and index cases need a store that was made before. fs::remove tolerates a
        // missing file, and the link then takes the name.
        if (c.earlierStore) open();
        fs::remove(c.at);
        fs::create_symlink(c.to, c.at);
        std::map<fs::path, std::string> before;
        for (const auto& p : {store, wal, shm}) before[p] = shapeOf(p);
        PersistentContainer container("Test", testModel());
        std::optional<kit::Error> error;
        container.loadPersistentStores([&](std::optional<kit::Error> e) { error = e; });
        ASSERT_TRUE(error);
        // The error is classed as a store-file error, not as a full disk. Callers can use these
        // two checks to choose what to tell the user.
        EXPECT_TRUE(PersistentContainer::isStoreFileError(*error));
        EXPECT_FALSE(PersistentContainer::isDiskFull(*error));
        EXPECT_NE(error->description.find(c.says), std::string::npos) << error->description;
        EXPECT_FALSE(container.isLoaded());
        EXPECT_TRUE(container.setAside().empty());
        // Nothing at the three names changed. The missing folder was not made, and the device was
        // not moved.
        for (const auto& [p, shape] : before) EXPECT_EQ(shapeOf(p), shape) << p;
        EXPECT_FALSE(fs::exists(unplugged.parent_path()));
        EXPECT_TRUE(fs::exists("/dev/zero"));
    }
    // The same link to a missing file, but now with its folder present. The load follows the link
    // and makes the store at its target, and the link itself stays.
    fs::remove_all(data);
    fs::create_directories(data);
    fs::create_symlink(unplugged, store);
    fs::create_directories(unplugged.parent_path());
    auto c = open();
    EXPECT_TRUE(c->isLoaded());
    EXPECT_EQ(fs::read_symlink(store), unplugged);
    EXPECT_TRUE(fs::is_regular_file(unplugged));
}

// Another program holding the store: the load waits (the busy timeout), then says which file
// is locked, rather than SQLite's bare "database is locked".
TEST_F(StoreTest, AStoreLockedByAnotherWriterIsReportedByName) {
    // Opens once to create the tables. A raw connection then takes and keeps an exclusive lock on
    // the file.
    const auto path = kit::Paths::dataDir() / "Test.sqlite";
    { auto first = open(); }  // a store with its tables
    auto holder = kit::storedetail::Database::open(path);
    ASSERT_TRUE(holder.ok()) << holder.error().description;
    // In SQLite's EXCLUSIVE locking mode, a connection keeps the lock it took after its
    // transaction ends, until it closes.
    ASSERT_TRUE((*holder)->exec("PRAGMA locking_mode=EXCLUSIVE"));
    ASSERT_TRUE((*holder)->exec("BEGIN EXCLUSIVE"));
    ASSERT_TRUE((*holder)->exec("COMMIT"));  // the exclusive lock stays with the connection
    // A 0.05-second busy timeout makes the load give up quickly.
    kit::storedetail::Database::setBusyTimeout(0.05);
    PersistentContainer c("Test", testModel());
    std::optional<kit::Error> error;
    c.loadPersistentStores([&](std::optional<kit::Error> e) { error = e; });
    // The default is restored before any ASSERT can return early, so a failure here cannot leave
    // the short timeout to later tests.
    kit::storedetail::Database::setBusyTimeout(kit::storedetail::Database::kDefaultBusyTimeoutSeconds);
    ASSERT_TRUE(error);
    EXPECT_NE(error->description.find("The store " + path.string() + " is locked by another program"),
              std::string::npos)
        << error->description;
    holder->reset();  // let go: the next load works
    auto again = open();
    EXPECT_TRUE(again->viewContext()->fetch("Reading").ok());
}

// A fetch of an unknown entity returns an error naming it. Inserting an unknown entity throws
// kit::FatalError instead of returning an error.
TEST_F(StoreTest, UnknownEntityFetchFailsAndInsertStops) {
    auto c = open();
    auto ctx = c->viewContext();
    auto r = ctx->fetch("Nope");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().description.find("Nope"), std::string::npos);
    EXPECT_THROW(ctx->insertNewObject("Nope"), kit::FatalError);
}

// The write-ahead log SQLite keeps beside `file`.
std::filesystem::path sqliteLog(const std::filesystem::path& file) {
    // The name SQLite gives the log: the file's path with "-wal" appended.
    return file.string() + "-wal";
}

// Every byte of `file` (shapeOf says only the size of a large one).
std::string bytesOf(const std::filesystem::path& file) {
    // Reads the whole file into a string. An empty stream gives an empty string.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `sql` on the SQLite file `file` through SQLite alone (another program's database, say).
void runSql(const std::filesystem::path& file, const std::string& sql) {
    // Opens `file` with the plain SQLite library, which creates the file if it is missing. Any SQL
    // error text is streamed into the expectation.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// Runs `sql` on `file` in write-ahead-log mode and keeps what it wrote in the log: the file stays
// as it was before, the log beside it holds the commits (as after a crash).
void runSqlKeptInTheLog(const std::filesystem::path& file, const std::string& sql) {
    namespace fs = std::filesystem;
    // The log is copied while the connection is still open. SQLite's close would otherwise fold
    // the commit into the file and remove the log, and renaming the copy back restores it.
    const fs::path wal = sqliteLog(file), kept = wal.string() + ".kept";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // wal_autocheckpoint=0 stops SQLite from moving the commits into the file during the
    // statements.
    ASSERT_EQ(sqlite3_exec(db, ("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; " + sql).c_str(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    fs::copy_file(wal, kept);
    sqlite3_close(db);
    fs::rename(kept, wal);
}

// A store of this program's holding `count` readings (note "n<key>"), all in the file itself.
void makeStoreOfReadings(const std::filesystem::path& file, int count) {
    // DELETE journal mode means the fixture's writes go straight into the file, with no log left
    // beside it.
    runSql(file, "PRAGMA journal_mode=DELETE");
    // The tables are laid out as the store lays them out for kModel, keyed by "_pk", so the
    // container accepts the file as its own.
    std::string sql =
        "BEGIN; CREATE TABLE \"Reading\" (\"_pk\" INTEGER PRIMARY KEY AUTOINCREMENT, \"level\" INTEGER, "
        "\"note\" TEXT); CREATE TABLE \"Words\" (\"_pk\" INTEGER PRIMARY KEY AUTOINCREMENT, \"word\" "
        "TEXT); ";
    // A recursive CTE yields 1 to count. Key i gets level i % 100 and note "n" followed by i, so
    // count 3 gives notes n1, n2 and n3 under keys 1, 2 and 3.
    sql += "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(count) +
           ") INSERT INTO Reading (_pk, level, note) SELECT i, i % 100, 'n' || i FROM k; COMMIT";
    runSql(file, sql);
}

// The keys of the readings SQLite can read from `file`, one by one.
std::vector<long long> readableReadings(const std::filesystem::path& file, int count) {
    // Opens the file read-only and asks for each key on its own. A damaged page then loses only
    // the rows on it, and a key counts only when its note reads back as "n<key>".
    std::vector<long long> out;
    auto db = kit::storedetail::Database::openReadOnly(file);
    if (!db.ok()) return out;
    auto one = (*db)->prepare("SELECT note FROM Reading WHERE _pk = ?");
    if (!one.ok()) return out;
    for (long long key = 1; key <= count; ++key) {
        (void)(*one)->reset();
        EXPECT_TRUE((*one)->bind(1, Value(key)).ok());
        auto row = (*one)->step();
        if (row.ok() && *row && (*one)->columnText(0) == "n" + std::to_string(key)) out.push_back(key);
    }
    return out;
}

// A store SQLite reads without fault at its header but not in some of its pages (a disk that lost
// blocks): found at the start, set aside as it was, and what can still be read of it goes into the
// new store, said with how much and where the original went.
TEST_F(StoreTest, ADamagedStoreIsSetAsideAndWhatCanStillBeReadIsCarried) {
    namespace fs = std::filesystem;
    const fs::path store = kit::Paths::dataDir() / "Test.sqlite";
    struct Case {
        const char* what;
        int readings;
        double share;  // of the pages after the first overwritten
        unsigned seed;
    };
    // Both cases start from 20000 readings. The seeds fix which pages are hit and what is written
    // over them, so each run damages the same pages.
    const std::vector<Case> cases{
        {"15 % of its pages overwritten", 20000, 0.15, 7},
        {"one page overwritten", 20000, 0.0, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(kit::Paths::dataDir());
        fs::create_directories(kit::Paths::dataDir());
        makeStoreOfReadings(store, c.readings);
        // Random bytes over pages (never the first, which holds the header and the schema).
        const auto pages = static_cast<std::size_t>(fs::file_size(store) / 4096);
        std::vector<std::size_t> order;
        // Pages are numbered from 1. Page 1 is left out, so the header and schema stay readable.
        for (std::size_t p = 2; p <= pages; ++p) order.push_back(p);
        std::mt19937 random(c.seed);
        std::shuffle(order.begin(), order.end(), random);
        // Keeps share × pages of the shuffled pages, but at least one. For 0.0 that is a single
        // page; for 0.15 of N pages, floor(0.15·N).
        order.resize(std::max<std::size_t>(1, static_cast<std::size_t>(c.share * static_cast<double>(pages))));
        {
            std::fstream out(store, std::ios::binary | std::ios::in | std::ios::out);
            std::string junk(4096, '\0');
            for (auto page : order) {
                for (auto& b : junk) b = static_cast<char>(random());
                // Page p starts at byte (p − 1) × 4096, so page 2 is written from byte 4096.
                out.seekp(static_cast<std::streamoff>((page - 1) * 4096));
                out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
            }
        }
        const auto readable = readableReadings(store, c.readings);
        ASSERT_GT(readable.size(), static_cast<std::size_t>(c.readings / 2));  // the fixture's damage is partial
        // The full bytes are kept so that the copy set aside can be compared exactly, not only by
        // shape.
        const auto before = bytesOf(store);

        PersistentContainer container("Test", testModel());
        std::optional<kit::Error> error;
        container.loadPersistentStores([&](std::optional<kit::Error> e) { error = e; });
        ASSERT_FALSE(error) << error->description;
        ASSERT_EQ(container.setAside().size(), 1u);
        const auto& aside = container.setAside()[0];
        EXPECT_EQ(aside.file, store);
        EXPECT_EQ(aside.aside, fs::path(store.string() + ".corrupt"));
        EXPECT_TRUE(bytesOf(aside.aside) == before);
        const auto carried = container.carriedRecords();
        // At least 90 % of the rows that SQLite could read must be carried. With 18000 readable
        // rows, carried must be at least 16200.
        EXPECT_GE(carried * 10, readable.size() * 9) << carried << " of " << readable.size();
        const auto said = aside.description();
        EXPECT_NE(said.find(store.string() + " is damaged ("), std::string::npos) << said;
        EXPECT_NE(said.find("the " + std::to_string(carried) +
                            " records that could still be read were carried "
                            "into the new store; it was kept as " +
                            store.string() + ".corrupt"),
                  std::string::npos)
            << said;
        // What was carried is what was there, under the same keys.
        auto all = container.viewContext()->fetch("Reading");
        ASSERT_TRUE(all.ok());
        EXPECT_EQ(all->size(), carried);
        std::set<long long> keys;
        // The file at the store's name is now the new store. Its rows are read directly to compare
        // keys with notes.
        auto db = kit::storedetail::Database::open(store);
        ASSERT_TRUE(db.ok());
        auto rows = (*db)->prepare("SELECT _pk, note FROM Reading");
        ASSERT_TRUE(rows.ok());
        for (;;) {
            auto row = (*rows)->step();
            ASSERT_TRUE(row.ok());
            if (!*row) break;
            const auto key = (*rows)->columnInteger(0);
            EXPECT_EQ((*rows)->columnText(1), "n" + std::to_string(key));
            keys.insert(key);
        }
        std::size_t found = 0;
        for (auto key : readable) found += keys.count(key);
        // At least 90 % of the readable keys must be found in the new store under the same key.
        EXPECT_GE(found * 10, readable.size() * 9);
    }
}

// Another program's SQLite database at the store's name: looked at without writing a byte, then
// set aside as it was (its journal mode, its log) and a new store made.
TEST_F(StoreTest, AnotherProgramsDatabaseIsSetAsideWithEveryByte) {
    namespace fs = std::filesystem;
    const fs::path store = kit::Paths::dataDir() / "Test.sqlite";
    const fs::path wal = store.string() + "-wal", shm = store.string() + "-shm";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::vector<fs::path> aside;
    };
    // A database in rollback-journal mode, a WAL database whose last commit is only in its log,
    // and a table named Reading but keyed by "id". Each is another program's database.
    const std::vector<Case> cases{
        {"a database with a rollback journal",
         [&] {
             runSql(store,
                    "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes (body) "
                    "VALUES ('mine')");
         },
         {store}},
        {"a database whose log holds its last commits",
         [&] {
             runSql(store, "PRAGMA journal_mode=WAL; CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
             // The table is created first and the insert stays in the log, so the log must go
             // aside together with the store.
             runSqlKeptInTheLog(store, "INSERT INTO notes (body) VALUES ('mine')");
         },
         {store, wal}},
        {"a table of the model's name keyed another way",
         [&] { runSql(store, "CREATE TABLE Reading (id INTEGER PRIMARY KEY, level INTEGER)"); },
         {store}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(kit::Paths::dataDir());
        fs::create_directories(kit::Paths::dataDir());
        c.make();
        std::map<fs::path, std::string> before;
        for (const auto& p : {store, wal, shm}) before[p] = shapeOf(p);
        PersistentContainer container("Test", testModel());
        std::optional<kit::Error> error;
        container.loadPersistentStores([&](std::optional<kit::Error> e) { error = e; });
        ASSERT_FALSE(error) << error->description;
        const auto& aside = container.setAside();
        ASSERT_EQ(aside.size(), c.aside.size());
        for (std::size_t i = 0; i < aside.size(); ++i) {
            EXPECT_EQ(aside[i].file, c.aside[i]);
            EXPECT_EQ(aside[i].aside, fs::path(c.aside[i].string() + ".corrupt"));
            EXPECT_EQ(shapeOf(aside[i].aside), before[c.aside[i]]) << c.aside[i];
        }
        // The first entry is always the store, and its message says it is another program's
        // database.
        EXPECT_NE(aside[0].description().find(store.string() + " is another program's database (it holds "),
                  std::string::npos)
            << aside[0].description();
        EXPECT_FALSE(fs::exists(shm.string() + ".corrupt"));  // nothing was made beside it
        auto readings = container.viewContext()->fetch("Reading");
        ASSERT_TRUE(readings.ok());
        // The new store made in place of the foreign database starts empty.
        EXPECT_TRUE(readings->empty());
    }
}

// The store a link at its name leads to (a synced folder): its log is the one beside the file the
// link ends at, where SQLite keeps it, and is judged and set aside there.
TEST_F(StoreTest, ALinkedStoreKeepsTheLogBesideWhereItLeads) {
    namespace fs = std::filesystem;
    const fs::path link = kit::Paths::dataDir() / "Test.sqlite";
    // The link's target lies outside the data folder, where SQLite keeps the log: beside the file
    // the link ends at.
    const fs::path target = home() / "synced" / "records.sqlite";
    const fs::path targetLog = target.string() + "-wal";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::vector<fs::path> aside;
        std::string why;
        std::size_t readings;  // in the store after the start
    };
    // An intact store whose log holds one more reading must be read with that reading, for 2 in
    // all. An overwritten target sends the link and the target's log aside. An emptied target
    // sends only the log aside.
    const std::vector<Case> cases{
        {"a store whose log holds its last reading",
         [&] { runSqlKeptInTheLog(target, "INSERT INTO Reading (level, note) VALUES (4, 'in the log')"); },
         {},
         "",
         2},
        {"other bytes over a store with its log",
         [&] {
             runSqlKeptInTheLog(target, "INSERT INTO Reading (level, note) VALUES (4, 'in the log')");
             std::ofstream(target, std::ios::binary | std::ios::trunc) << "copied over it";
         },
         {link, targetLog},
         " is not an SQLite database",
         0},
        {"an emptied store with its log",
         [&] {
             runSqlKeptInTheLog(target, "INSERT INTO Reading (level, note) VALUES (4, 'in the log')");
             std::ofstream(target, std::ios::binary | std::ios::trunc).flush();
         },
         {targetLog},
         " belongs to no store (the store beside it is empty or missing)",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(kit::Paths::dataDir());
        fs::remove_all(target.parent_path());
        fs::create_directories(kit::Paths::dataDir());
        fs::create_directories(target.parent_path());
        fs::create_symlink(target, link);
        {
            // The first open, through the link, makes the store at the target and saves one
            // reading there.
            auto first = open();
            insert(*first->viewContext(), 3, "kept");
            ASSERT_TRUE(first->viewContext()->save().ok());
        }
        c.make();
        // The link's shape is that of its target, since the target is what gets moved. The log is
        // read beside the target.
        std::map<fs::path, std::string> before{{link, shapeOf(target)}, {targetLog, shapeOf(targetLog)}};
        PersistentContainer container("Test", testModel());
        std::optional<kit::Error> error;
        container.loadPersistentStores([&](std::optional<kit::Error> e) { error = e; });
        ASSERT_FALSE(error) << error->description;
        const auto& aside = container.setAside();
        ASSERT_EQ(aside.size(), c.aside.size());
        for (std::size_t i = 0; i < aside.size(); ++i) {
            EXPECT_EQ(aside[i].file, c.aside[i]);
            // When the link itself is listed, its copy is made beside the target, not beside the
            // link.
            const fs::path where = c.aside[i] == link ? target : c.aside[i];
            EXPECT_EQ(aside[i].aside, fs::path(where.string() + ".corrupt"));
            EXPECT_EQ(shapeOf(aside[i].aside), before[c.aside[i]]) << c.aside[i];
        }
        if (!aside.empty()) {
            EXPECT_NE(aside[0].description().find(c.aside[0].string() + c.why), std::string::npos)
                << aside[0].description();
        }
        // The link is kept as it was and still leads to the target, whatever was set aside.
        EXPECT_EQ(fs::read_symlink(link), target);
        auto readings = container.viewContext()->fetch("Reading");
        ASSERT_TRUE(readings.ok());
        EXPECT_EQ(readings->size(), c.readings);
    }
}

// Between looking at a bad store and setting it aside: a second start of the program waits and then
// finds the new store; a file another program put at the name is not moved.
TEST_F(StoreTest, OnlyTheFileLookedAtIsSetAsideAndOneStartAtATime) {
    namespace fs = std::filesystem;
    const fs::path store = kit::Paths::dataDir() / "Test.sqlite";
    const fs::path good = kit::Paths::dataDir() / "good.sqlite";
    struct Case {
        const char* what;
        // The second start comes in while the first is between looking at the bad file and moving
        // it.
        bool secondStart;   // a second start comes in meanwhile
        bool replaced;      // a store of readings is put at the name meanwhile
        std::size_t aside;  // files the first start sets aside
        std::size_t readings;
    };
    const std::vector<Case> cases{
        {"a second start", true, false, 1, 0},
        {"another file put at the name", false, true, 0, 5},
    };
    // In both cases the name starts with notes that are not a database. In the second case a good
    // store of five readings replaces them mid-start.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(kit::Paths::dataDir());
        fs::create_directories(kit::Paths::dataDir());
        makeStoreOfReadings(good, 5);
        std::ofstream(store, std::ios::binary) << "these are my notes, not a database";
        const auto notes = shapeOf(store);

        std::mutex mutex;
        std::condition_variable changed;
        bool secondWaits = false, secondDone = false;
        std::atomic<int> inspected{0};
        std::unique_ptr<PersistentContainer> second;
        std::optional<kit::Error> secondError;
        std::thread secondThread;
        // The hook is called at points during each start. LockBusy means a start found another
        // start holding the lock. The other points mark each look at the file.
        kit::storedetail::setStoreStartHook([&](kit::storedetail::StoreStartPoint point) {
            if (point == kit::storedetail::StoreStartPoint::LockBusy) {
                std::lock_guard<std::mutex> lock(mutex);
                secondWaits = true;
                changed.notify_all();
                return;
            }
            // Only the first such look acts. Later calls, including those from the second start,
            // pass through.
            if (inspected++ != 0) return;
            // Renaming the good store over the notes after they were looked at checks that the
            // first start moves only the file it judged. Here nothing goes aside, and the five
            // readings are used.
            if (c.replaced) fs::rename(good, store);
            if (!c.secondStart) return;
            // The second start runs on its own thread. The first start's hook then blocks until
            // the second reports it is waiting on the lock, or has finished, so the two starts
            // truly overlap.
            secondThread = std::thread([&] {
                second = std::make_unique<PersistentContainer>("Test", testModel());
                second->loadPersistentStores([&](std::optional<kit::Error> e) { secondError = e; });
                std::lock_guard<std::mutex> lock(mutex);
                secondDone = true;
                changed.notify_all();
            });
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return secondWaits || secondDone; });
        });
        PersistentContainer first("Test", testModel());
        std::optional<kit::Error> error;
        first.loadPersistentStores([&](std::optional<kit::Error> e) { error = e; });
        // The thread is joined before the hook is cleared and before the locals its lambdas
        // capture go out of scope.
        if (secondThread.joinable()) secondThread.join();
        kit::storedetail::setStoreStartHook(nullptr);

        ASSERT_FALSE(error) << error->description;
        EXPECT_EQ(first.setAside().size(), c.aside);
        if (c.secondStart) {
            ASSERT_TRUE(second);
            EXPECT_FALSE(secondError) << secondError->description;
            EXPECT_TRUE(second->setAside().empty());
            EXPECT_TRUE(second->isLoaded());
        }
        // The notes are kept, once.
        EXPECT_EQ(shapeOf(store.string() + ".corrupt"), c.replaced ? "missing" : notes);
        EXPECT_FALSE(fs::exists(store.string() + ".corrupt.1"));
        auto readings = first.viewContext()->fetch("Reading");
        ASSERT_TRUE(readings.ok());
        EXPECT_EQ(readings->size(), c.readings);
    }
}

// A bad store and what lies beside it go aside under one number, past the earlier copies of any of
// them: its log and index are never left to a new store nor numbered apart from it.
TEST_F(StoreTest, ABadStoreAndItsCompanionsGoAsideUnderOneNumber) {
    namespace fs = std::filesystem;
    // A bad store, a log and an index are made together, and all three must go aside.
    const fs::path store = kit::Paths::dataDir() / "Test.sqlite";
    const fs::path wal = store.string() + "-wal", shm = store.string() + "-shm";
    struct Case {
        const char* what;
        std::vector<fs::path> earlier;  // copies set aside before, as "<file>.corrupt"
        std::string suffix;
    };
    // With no earlier copy, all three take ".corrupt". An earlier copy of the store alone, or of
    // the index alone, moves all three to ".corrupt.1".
    const std::vector<Case> cases{
        {"no earlier copies", {}, ".corrupt"},
        {"an earlier copy of the store alone", {store}, ".corrupt.1"},
        {"an earlier copy of its index alone", {shm}, ".corrupt.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(kit::Paths::dataDir());
        fs::create_directories(kit::Paths::dataDir());
        // Earlier copies hold the text "earlier", so the test can check they are not overwritten.
        for (const auto& e : c.earlier) std::ofstream(e.string() + ".corrupt") << "earlier";
        std::ofstream(store, std::ios::binary) << "these are my notes, not a database";
        std::ofstream(wal, std::ios::binary) << "a log of something";
        std::ofstream(shm, std::ios::binary) << std::string(32768, '\x01');
        std::map<fs::path, std::string> before;
        for (const auto& p : {store, wal, shm}) before[p] = shapeOf(p);
        PersistentContainer container("Test", testModel());
        std::optional<kit::Error> error;
        container.loadPersistentStores([&](std::optional<kit::Error> e) { error = e; });
        ASSERT_FALSE(error) << error->description;
        const auto& aside = container.setAside();
        ASSERT_EQ(aside.size(), 3u);
        for (const auto& a : aside) {
            // All three copies share one suffix, chosen past any earlier copy of any one of them.
            EXPECT_EQ(a.aside, fs::path(a.file.string() + c.suffix));
            EXPECT_EQ(shapeOf(a.aside), before[a.file]) << a.file;
        }
        // Each earlier copy keeps its contents.
        for (const auto& e : c.earlier) EXPECT_EQ(shapeOf(e.string() + ".corrupt"), "earlier");
    }
}

}  // namespace
