#pragma once

#include "vantorel/contract/json_record.hpp"

namespace vantorel::json::detail {

using Form = RecordForm;
using Field = RecordField;
using json::assign;
using json::RecordInfo;
using json::read_list;
using json::read_record;

}  // namespace vantorel::json::detail
