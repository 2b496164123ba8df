#pragma once
// The sheet's pages, in sheet order. Each page class plugs in here.

#include <memory>
#include <vector>

class CScrollingPage;

std::vector<std::unique_ptr<CScrollingPage>> CreateSheetPages();
