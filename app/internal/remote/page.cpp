#include "app/internal/remote/page.h"

namespace orvan::remote {

// A holding page until the phone page itself lands; it only names the program.
const std::string_view kIndexPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Orvan Remote</title></head><body><h1>Orvan Remote</h1></body></html>
)";

}  // namespace orvan::remote
