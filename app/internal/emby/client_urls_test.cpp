// Image URLs and the item query keys; no request is made.
#include <gtest/gtest.h>

#include "app/internal/emby/client.h"

namespace orvan::emby {
namespace {

TEST(ImageURL, Table) {
  // The space in the token shows query escaping, where it becomes a plus sign, as opposed to the
  // percent escapes used in the path.
  auto in = Client::NewClient("http://srv:8096", "dev");
  in->SetSession("", "u1", "bob", "t k", "", "");
  // No session is set on this client, so its URLs must have no api_key.
  auto out = Client::NewClient("http://srv:8096", "dev");
  struct Case {
    // Borrowed pointers; the two shared pointers above outlive the table.
    Client* c;
    const char* id;
    const char* type;
    const char* tag;
    int64_t w, h;
    const char* want;
  };
  // An empty type means Primary, and a size of zero or less leaves out its key. A slash in the id
  // becomes %2F so that it stays within one segment. The dots of a .. segment are escaped as well,
  // because URL handling would otherwise take it as a step up the path.
  const Case kCases[] = {
      {in.get(), "i1", "", "tg", 400, 600,
       "http://srv:8096/Items/i1/Images/Primary?api_key=t+k&maxHeight=600&maxWidth=400&quality=84&tag=tg"},
      {in.get(), "i/1", "Backdrop", "", 0, 300,
       "http://srv:8096/Items/i%2F1/Images/Backdrop?api_key=t+k&maxHeight=300&quality=84"},
      {out.get(), "i1", "Thumb", "", -1, 0, "http://srv:8096/Items/i1/Images/Thumb?quality=84"},
      {in.get(), "", "Primary", "tg", 0, 0, ""},
      {in.get(), "..", "..", "", 0, 0, "http://srv:8096/Items/%2E%2E/Images/%2E%2E?api_key=t+k&quality=84"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.c->ImageURL(c.id, c.type, c.tag, c.w, c.h), c.want) << c.id;
  EXPECT_EQ(Client::NewClient("", "d")->ImageURL("i1", "", "", 0, 0), "");
}

// The chapter index becomes a path segment after the type. An empty tag, a negative index or an
// empty item id gives an empty string, not an address that cannot name an image.
TEST(ChapterImageURL, Table) {
  auto c = Client::NewClient("http://srv:8096", "dev");
  c->SetSession("", "u1", "bob", "tok", "", "");
  EXPECT_EQ(c->ChapterImageURL("i1", 3, "tg", 320, 0),
            "http://srv:8096/Items/i1/Images/Chapter/3?api_key=tok&maxWidth=320&quality=88&tag=tg");
  EXPECT_EQ(c->ChapterImageURL("i1", 0, "", 320, 0), "");
  EXPECT_EQ(c->ChapterImageURL("i1", -1, "tg", 320, 0), "");
  EXPECT_EQ(c->ChapterImageURL("", 0, "tg", 320, 0), "");
}

// The free function takes the address and token as arguments and normalises the address itself, so
// it works without a client. One size sets both maxWidth and maxHeight, and 0 leaves both out. The
// client method supplies its own base and token.
TEST(UserImageURL, Table) {
  EXPECT_EQ(BuildUserImageURL("srv:8096/web/index.html", "u 1", "tg", "tok", 96),
            "http://srv:8096/Users/u%201/Images/Primary?api_key=tok&maxHeight=96&maxWidth=96&quality=90&tag=tg");
  EXPECT_EQ(BuildUserImageURL("http://srv", "u1", "", "", 0), "http://srv/Users/u1/Images/Primary?quality=90");
  EXPECT_EQ(BuildUserImageURL("", "u1", "", "", 0), "");
  EXPECT_EQ(BuildUserImageURL("http://srv", "", "", "", 0), "");
  auto c = Client::NewClient("http://srv", "dev");
  c->SetSession("", "u1", "bob", "tok", "", "");
  EXPECT_EQ(c->UserImageURL("u2", "", 0), "http://srv/Users/u2/Images/Primary?api_key=tok&quality=90");
}

TEST(ItemsQuery, Table) {
  using Keys = std::map<std::string, std::string>;
  auto keys = [](const LibraryQuery& q) {
    Keys out;
    // Held in a named local so that it stays alive for the whole loop over its entries.
    const vesk::QueryValues values = ItemsQuery(q);
    for (const auto& [k, v] : values.All()) out[k] = v.at(0);
    return out;
  };
  const std::string fields =
      "PrimaryImageAspectRatio,ProductionYear,CommunityRating,OfficialRating,ChildCount,RecursiveItemCount";
  // Compares the complete map, so a new default key fails here. The cases below check only the
  // keys they list.
  EXPECT_EQ(keys(LibraryQuery{}), (Keys{{"EnableImageTypes", "Primary,Backdrop,Thumb"},
                                        {"Fields", fields},
                                        {"ImageTypeLimit", "1"},
                                        {"IncludeItemTypes", "Movie,Series"},
                                        {"Limit", "200"},
                                        {"Recursive", "true"},
                                        {"SortBy", "SortName"},
                                        {"SortOrder", "Ascending"}}));

  struct Case {
    const char* name;
    LibraryQuery q;
    Keys want;  // keys that must be present with these values
    std::vector<std::string> absent;
  };
  std::vector<Case> cases;
  {
    // A parent replaces the default Movie,Series filter, and a start index of zero is not sent.
    LibraryQuery q;
    q.ParentID = "p1";
    cases.push_back({"parent only", q, {{"ParentId", "p1"}}, {"IncludeItemTypes", "StartIndex"}});
  }
  {
    // Person ids take precedence over the name, which is then not sent. Ids are joined with
    // commas, genres with a vertical bar.
    LibraryQuery q;
    q.PersonIDs = {"a", "b"};
    q.Person = "Someone";
    q.Genres = {"Drama", "Comedy"};
    cases.push_back({"people and genres", q, {{"PersonIds", "a,b"}, {"Genres", "Drama|Comedy"}},
                     {"Person", "IncludeItemTypes"}});
  }
  {
    LibraryQuery q;
    q.Person = "  Ann  ";
    cases.push_back({"person trimmed", q, {{"Person", "Ann"}}, {"IncludeItemTypes"}});
  }
  {
    LibraryQuery q;
    q.Person = "   ";  // blank: no key, but it still suppresses the default types
    cases.push_back({"blank person", q, {}, {"Person", "IncludeItemTypes"}});
  }
  {
    // The search term keeps its spaces, unlike the person's name. Explicit types replace the
    // default ones, the two filters share one key, and Genres is added to the end of the usual
    // fields.
    LibraryQuery q;
    q.SearchTerm = " x ";
    q.IncludeTypes = {"Episode", "Movie"};
    q.OnlyUnplayed = q.OnlyFavorites = true;
    q.NoRecursive = q.IncludeGenres = true;
    q.SortBy = "DateCreated,SortName";
    q.SortOrder = "Descending";
    q.StartIndex = 40;
    q.Limit = 20;
    cases.push_back({"everything",
                     q,
                     {{"SearchTerm", " x "},
                      {"IncludeItemTypes", "Episode,Movie"},
                      {"Filters", "IsUnplayed,IsFavorite"},
                      {"Recursive", "false"},
                      {"Fields", fields + ",Genres"},
                      {"SortBy", "DateCreated,SortName"},
                      {"SortOrder", "Descending"},
                      {"StartIndex", "40"},
                      {"Limit", "20"}},
                     {}});
  }
  {
    // A negative limit falls back to 200, just as an unset one does.
    LibraryQuery q;
    q.OnlyFavorites = true;
    q.Limit = -3;
    cases.push_back({"favourites", q, {{"Filters", "IsFavorite"}, {"Limit", "200"}}, {}});
  }
  for (const auto& c : cases) {
    Keys got = keys(c.q);
    // Indexing inserts an empty value for a missing key, so its absence shows up as a mismatch. It
    // also means a key must not be in both lists, since it would be present by the time the
    // absence check runs.
    for (const auto& [k, v] : c.want) EXPECT_EQ(got[k], v) << c.name << " " << k;
    for (const auto& k : c.absent) EXPECT_EQ(got.count(k), 0u) << c.name << " " << k;
  }
}

}  // namespace
}  // namespace orvan::emby
