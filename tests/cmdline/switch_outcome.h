// Renders the outcome of a switch parse as one line, so tables of cases can
// state the expected result compactly: the present rows in table order, each
// as its name with its values ("D=24"), then " | " and the plain arguments
// joined by ','; or "error" when the parse raised.
#pragma once

#include <initializer_list>
#include <string>

#include "cmdline/switch_parser.h"

std::string ParseAndDescribe(const CSwitchSpec* table, int rowCount, const CStringVector& arguments);
std::string ParseAndDescribe(const CSwitchSpec* table, int rowCount, std::initializer_list<const wchar_t*> arguments);
