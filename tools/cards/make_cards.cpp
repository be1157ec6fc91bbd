// Builds the tarot card database and one face image per card from the committed card list.
//   make_cards CARDS.csv OUT.sqlite IMAGE_DIR
// The list has the header CARD_ID,CARD_NAME,CARD_IMAGE and one card per line (names hold no commas).
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../images/Canvas.h"

namespace fs = std::filesystem;
using namespace gen;

namespace {

struct Card {
    int id = 0;
    std::string name;
    std::string image;
};

bool readCards(const fs::path& csv, std::vector<Card>& out) {
    std::ifstream in(csv);
    std::string line;
    if (!std::getline(in, line) || line != "CARD_ID,CARD_NAME,CARD_IMAGE") {
        std::fprintf(stderr, "make_cards: %s: unexpected header\n", csv.c_str());
        return false;
    }
    int lineNo = 1;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty()) continue;
        std::stringstream ss(line);
        std::string id, name, image, extra;
        // A fourth field makes the line fail. A single trailing comma does not, because reading
        // the empty remainder extracts nothing, so "1,Name,img," is accepted.
        if (!std::getline(ss, id, ',') || !std::getline(ss, name, ',') || !std::getline(ss, image, ',') ||
            std::getline(ss, extra, ',') || image.empty() || name.empty()) {
            std::fprintf(stderr, "make_cards: %s:%d: expected three fields\n", csv.c_str(), lineNo);
            return false;
        }
        out.push_back({std::stoi(id), name, image});
    }
    return true;
}

// Numerals for the major cards 0 to 21; for example, 4 gives "IV". Any other number gives an empty
// string.
const char* roman(int n) {
    static const char* r[] = {"0",  "I",   "II",   "III", "IV", "V",   "VI",   "VII",   "VIII", "IX", "X",
                              "XI", "XII", "XIII", "XIV", "XV", "XVI", "XVII", "XVIII", "XIX",  "XX", "XXI"};
    return n >= 0 && n <= 21 ? r[n] : "";
}

// Draws onto a 300x450 canvas: a cream card with a dark border at a 10-pixel margin, then a thin
// gold frame at a 25-pixel inset. Ids up to 21 get a numeral and a star, ids 22 to 77 get their
// suit's sign, and ids above 77 get no emblem.
void drawFace(const Card& card, const fs::path& file) {
    Canvas c(300, 450);
    cairo_t* cr = c.cr();
    const double w = c.width(), h = c.height(), m = 10;
    roundedRect(cr, m, m, w - 2 * m, h - 2 * m, 16);
    setColor(cr, hex("f6efdc"));
    // The fill keeps the path so that the stroke below outlines the same rectangle.
    cairo_fill_preserve(cr);
    setColor(cr, hex("2f324f"));
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    roundedRect(cr, 2.5 * m, 2.5 * m, w - 5 * m, h - 5 * m, 10);
    setColor(cr, hex("b8923a"));
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);

    const bool major = card.id <= 21;
    const bool blank = card.id > 77;
    TextStyle top;
    top.family = "DejaVu Serif";
    top.bold = true;
    top.pixelSize = 30;
    setColor(cr, hex("2f324f"));
    if (major) drawText(cr, roman(card.id), top, w / 2, 55);

    // The emblem: a sun-like star for the major cards, the suit's sign for the others.
    const double cx = w / 2, cy = h * 0.47;
    if (!blank) {
        std::string sign = "\u2605";
        std::string colour = "7a3b8f";
        if (!major) {
            // Each suit holds 14 cards starting at id 22. For example, 22 to 35 give 0 (wands), 36
            // gives 1 (cups), and 77 gives (77 - 22) / 14 = 3 (coins).
            int suit = (card.id - 22) / 14;
            static const char* signs[] = {"\u2663", "\u2665", "\u2660", "\u2666"};  // wands, cups, swords, coins
            static const char* colours[] = {"3f7a3a", "a63e48", "2f4f8f", "b8923a"};
            sign = signs[suit];
            colour = colours[suit];
        }
        cairo_arc(cr, cx, cy, 78, 0, 2 * M_PI);
        setColor(cr, withAlpha(hex(colour), 0.12));
        cairo_fill(cr);
        TextStyle emblem;
        emblem.family = "DejaVu Sans";
        emblem.pixelSize = 110;
        setColor(cr, hex(colour));
        drawText(cr, sign, emblem, cx, cy);
    }

    TextStyle name;
    name.family = "DejaVu Serif";
    name.bold = true;
    name.pixelSize = 26;
    setColor(cr, hex("2f324f"));
    // The name is drawn with the style that fitted returns for a width of w - 70, the card width
    // less its margins.
    drawText(cr, card.name, fitted(cr, card.name, name, w - 70), w / 2, h - 60);
    // A failed image is only reported here; it does not change the tool's exit code.
    if (!c.savePng(file)) std::fprintf(stderr, "make_cards: cannot write %s\n", file.c_str());
}

// Builds the database as OUT.tmp and renames it onto OUT only after a successful commit, so OUT
// never holds a half-written database. Any stale .tmp from an earlier run is removed first.
bool writeDatabase(const std::vector<Card>& cards, const fs::path& out) {
    fs::path tmp = out;
    tmp += ".tmp";
    std::error_code ec;
    fs::remove(tmp, ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "make_cards: cannot create %s\n", tmp.c_str());
        // sqlite3_open_v2 can hand back a handle even when it fails, and that handle must still be
        // closed; closing a null handle does nothing.
        sqlite3_close(db);
        return false;
    }
    // A rollback journal (not WAL), so that the file opens read-only from any folder.
    const char* schema =
        "PRAGMA journal_mode=DELETE;"
        "CREATE TABLE TAROT_CARD_TABLE (CARD_ID INTEGER PRIMARY KEY, CARD_NAME TEXT NOT NULL, CARD_IMAGE TEXT NOT "
        "NULL);";
    bool ok = sqlite3_exec(db, schema, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* ins = nullptr;
    // All inserts run inside one transaction. A duplicate CARD_ID breaks the primary key, the step
    // fails, COMMIT is skipped, and closing the database discards the uncommitted rows.
    ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db, "INSERT INTO TAROT_CARD_TABLE VALUES (?1, ?2, ?3)", -1, &ins, nullptr) == SQLITE_OK;
    for (const auto& c : cards) {
        if (!ok) break;
        sqlite3_bind_int(ins, 1, c.id);
        // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on the
        // string staying alive.
        sqlite3_bind_text(ins, 2, c.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, c.image.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(ins) == SQLITE_DONE;
        // Resetting lets the prepared statement be reused for the next card.
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) std::fprintf(stderr, "make_cards: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    if (!ok) return false;
    // The rename is the last step; a rename failure also makes the function return false.
    fs::rename(tmp, out, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_cards CARDS.csv OUT.sqlite IMAGE_DIR\n");
        return 2;
    }
    std::vector<Card> cards;
    if (!readCards(argv[1], cards)) return 1;
    fs::create_directories(argv[3]);
    // Each card's image name gets ".png" added and is placed in IMAGE_DIR.
    for (const auto& c : cards) drawFace(c, fs::path(argv[3]) / (c.image + ".png"));
    fs::create_directories(fs::path(argv[2]).parent_path());
    // Only a failure in the database step gives exit code 1 here; image write failures were only
    // reported.
    return writeDatabase(cards, argv[2]) ? 0 : 1;
}
