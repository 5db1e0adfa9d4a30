#include "tavik/lambda/runtimedef.h"

#include <iterator>

namespace tavik::Runtimedef {

namespace {

constexpr const char* exceptions[] = {
    "Out_of_memory",  "Sys_error",        "Failure",        "Invalid_argument",
    "End_of_file",    "Division_by_zero", "Not_found",      "Match_failure",
    "Stack_overflow", "Sys_blocked_io",   "Assert_failure", "Undefined_recursive_module",
};

// clang-format off
constexpr const char* primitives[] = {
    "vesk_abs_float", "vesk_acos_float", "vesk_acosh_float", "vesk_add_float", "vesk_alloc_dummy",
    "vesk_alloc_dummy_float", "vesk_alloc_dummy_function", "vesk_alloc_dummy_infix",
    "vesk_array_append", "vesk_array_blit", "vesk_array_concat", "vesk_array_fill",
    "vesk_array_get", "vesk_array_get_addr", "vesk_array_set", "vesk_array_set_addr",
    "vesk_array_sub", "vesk_array_unsafe_get", "vesk_array_unsafe_set", "vesk_asin_float",
    "vesk_asinh_float", "vesk_atan2_float", "vesk_atan_float", "vesk_atanh_float", "vesk_ba_blit",
    "vesk_ba_change_layout", "vesk_ba_create", "vesk_ba_dim", "vesk_ba_dim_1", "vesk_ba_dim_2",
    "vesk_ba_dim_3", "vesk_ba_fill", "vesk_ba_get_1", "vesk_ba_get_2", "vesk_ba_get_3",
    "vesk_ba_get_generic", "vesk_ba_kind", "vesk_ba_layout", "vesk_ba_num_dims",
    "vesk_ba_reshape", "vesk_ba_set_1", "vesk_ba_set_2", "vesk_ba_set_3", "vesk_ba_set_generic",
    "vesk_ba_slice", "vesk_ba_sub", "vesk_ba_uint8_get16", "vesk_ba_uint8_get32",
    "vesk_ba_uint8_get64", "vesk_ba_uint8_set16", "vesk_ba_uint8_set32", "vesk_ba_uint8_set64",
    "vesk_backtrace_status", "vesk_blit_bytes", "vesk_blit_string", "vesk_bswap16",
    "vesk_bytes_compare", "vesk_bytes_equal", "vesk_bytes_get", "vesk_bytes_get16",
    "vesk_bytes_get32", "vesk_bytes_get64", "vesk_bytes_greaterequal", "vesk_bytes_greaterthan",
    "vesk_bytes_lessequal", "vesk_bytes_lessthan", "vesk_bytes_notequal", "vesk_bytes_of_string",
    "vesk_bytes_set", "vesk_bytes_set16", "vesk_bytes_set32", "vesk_bytes_set64",
    "vesk_cbrt_float", "vesk_ceil_float", "vesk_channel_descriptor", "vesk_classify_float",
    "vesk_compare", "vesk_convert_raw_backtrace", "vesk_convert_raw_backtrace_slot",
    "vesk_copysign_float", "vesk_cos_float", "vesk_cosh_float", "vesk_create_bytes",
    "vesk_create_string", "vesk_div_float", "vesk_dynlink_add_primitive",
    "vesk_dynlink_close_lib", "vesk_dynlink_get_current_libs", "vesk_dynlink_lookup_symbol",
    "vesk_dynlink_open_lib", "vesk_ensure_stack_capacity", "vesk_ephe_blit_data",
    "vesk_ephe_blit_key", "vesk_ephe_check_data", "vesk_ephe_check_key", "vesk_ephe_create",
    "vesk_ephe_get_data", "vesk_ephe_get_data_copy", "vesk_ephe_get_key",
    "vesk_ephe_get_key_copy", "vesk_ephe_set_data", "vesk_ephe_set_key", "vesk_ephe_unset_data",
    "vesk_ephe_unset_key", "vesk_eq_float", "vesk_equal", "vesk_erf_float", "vesk_erfc_float",
    "vesk_eventlog_pause", "vesk_eventlog_resume", "vesk_exp2_float", "vesk_exp_float",
    "vesk_expm1_float", "vesk_fill_bytes", "vesk_fill_string", "vesk_final_register",
    "vesk_final_register_called_without_value", "vesk_final_release", "vesk_float_compare",
    "vesk_float_of_int", "vesk_float_of_string", "vesk_floatarray_blit", "vesk_floatarray_create",
    "vesk_floatarray_get", "vesk_floatarray_set", "vesk_floatarray_unsafe_get",
    "vesk_floatarray_unsafe_set", "vesk_floor_float", "vesk_fma_float", "vesk_fmod_float",
    "vesk_format_float", "vesk_format_int", "vesk_fresh_oo_id", "vesk_frexp_float",
    "vesk_gc_compaction", "vesk_gc_counters", "vesk_gc_full_major", "vesk_gc_get",
    "vesk_gc_huge_fallback_count", "vesk_gc_major", "vesk_gc_major_slice", "vesk_gc_minor",
    "vesk_gc_minor_words", "vesk_gc_quick_stat", "vesk_gc_set", "vesk_gc_stat", "vesk_ge_float",
    "vesk_get_current_callstack", "vesk_get_current_environment", "vesk_get_exception_backtrace",
    "vesk_get_exception_raw_backtrace", "vesk_get_global_data", "vesk_get_major_bucket",
    "vesk_get_major_credit", "vesk_get_minor_free", "vesk_get_public_method",
    "vesk_get_section_table", "vesk_greaterequal", "vesk_greaterthan", "vesk_gt_float",
    "vesk_hash", "vesk_hexstring_of_float", "vesk_hypot_float", "vesk_input_value",
    "vesk_input_value_from_bytes", "vesk_install_signal_handler", "vesk_int32_add",
    "vesk_int32_and", "vesk_int32_bits_of_float", "vesk_int32_bswap", "vesk_int32_compare",
    "vesk_int32_div", "vesk_int32_float_of_bits", "vesk_int32_format", "vesk_int32_mod",
    "vesk_int32_mul", "vesk_int32_neg", "vesk_int32_of_float", "vesk_int32_of_int",
    "vesk_int32_of_string", "vesk_int32_or", "vesk_int32_shift_left", "vesk_int32_shift_right",
    "vesk_int32_shift_right_unsigned", "vesk_int32_sub", "vesk_int32_to_float",
    "vesk_int32_to_int", "vesk_int32_xor", "vesk_int64_add", "vesk_int64_add_native",
    "vesk_int64_and", "vesk_int64_and_native", "vesk_int64_bits_of_float", "vesk_int64_bswap",
    "vesk_int64_compare", "vesk_int64_div", "vesk_int64_div_native", "vesk_int64_float_of_bits",
    "vesk_int64_format", "vesk_int64_mod", "vesk_int64_mod_native", "vesk_int64_mul",
    "vesk_int64_mul_native", "vesk_int64_neg", "vesk_int64_neg_native", "vesk_int64_of_float",
    "vesk_int64_of_int", "vesk_int64_of_int32", "vesk_int64_of_nativeint", "vesk_int64_of_string",
    "vesk_int64_or", "vesk_int64_or_native", "vesk_int64_shift_left", "vesk_int64_shift_right",
    "vesk_int64_shift_right_unsigned", "vesk_int64_sub", "vesk_int64_sub_native",
    "vesk_int64_to_float", "vesk_int64_to_int", "vesk_int64_to_int32", "vesk_int64_to_nativeint",
    "vesk_int64_xor", "vesk_int64_xor_native", "vesk_int_as_pointer", "vesk_int_compare",
    "vesk_int_of_float", "vesk_int_of_string", "vesk_invoke_traced_function",
    "vesk_lazy_make_forward", "vesk_ldexp_float", "vesk_le_float", "vesk_lessequal",
    "vesk_lessthan", "vesk_lex_engine", "vesk_log10_float", "vesk_log1p_float", "vesk_log2_float",
    "vesk_log_float", "vesk_lt_float", "vesk_make_array", "vesk_make_float_vect",
    "vesk_make_vect", "vesk_marshal_data_size", "vesk_md5_chan", "vesk_md5_string",
    "vesk_memprof_start", "vesk_memprof_stop", "vesk_qx_bytes_length", "vesk_qx_channel_size",
    "vesk_qx_channel_size_64", "vesk_qx_close_channel", "vesk_qx_debug_info_status",
    "vesk_qx_enable_runtime_warnings", "vesk_qx_flush", "vesk_qx_input", "vesk_qx_input_char",
    "vesk_qx_input_int", "vesk_qx_input_scan_line", "vesk_qx_is_buffered",
    "vesk_qx_open_descriptor_in", "vesk_qx_open_descriptor_out", "vesk_qx_out_channels_list",
    "vesk_qx_output", "vesk_qx_output_bytes", "vesk_qx_output_char", "vesk_qx_output_int",
    "vesk_qx_pos_in", "vesk_qx_pos_in_64", "vesk_qx_pos_out", "vesk_qx_pos_out_64",
    "vesk_qx_runtime_warnings_enabled", "vesk_qx_seek_in", "vesk_qx_seek_in_64",
    "vesk_qx_seek_out", "vesk_qx_seek_out_64", "vesk_qx_set_binary_mode", "vesk_qx_set_buffered",
    "vesk_qx_set_channel_name", "vesk_qx_string_length", "vesk_modf_float", "vesk_mul_float",
    "vesk_nativeint_add", "vesk_nativeint_and", "vesk_nativeint_bswap", "vesk_nativeint_compare",
    "vesk_nativeint_div", "vesk_nativeint_format", "vesk_nativeint_mod", "vesk_nativeint_mul",
    "vesk_nativeint_neg", "vesk_nativeint_of_float", "vesk_nativeint_of_int",
    "vesk_nativeint_of_int32", "vesk_nativeint_of_string", "vesk_nativeint_or",
    "vesk_nativeint_shift_left", "vesk_nativeint_shift_right",
    "vesk_nativeint_shift_right_unsigned", "vesk_nativeint_sub", "vesk_nativeint_to_float",
    "vesk_nativeint_to_int", "vesk_nativeint_to_int32", "vesk_nativeint_xor", "vesk_neg_float",
    "vesk_neq_float", "vesk_new_lex_engine", "vesk_nextafter_float", "vesk_notequal",
    "vesk_obj_add_offset", "vesk_obj_block", "vesk_obj_dup", "vesk_obj_make_forward",
    "vesk_obj_raw_field", "vesk_obj_reachable_words", "vesk_obj_set_raw_field",
    "vesk_obj_set_tag", "vesk_obj_tag", "vesk_obj_truncate", "vesk_obj_with_tag",
    "vesk_output_value", "vesk_output_value_to_buffer", "vesk_output_value_to_bytes",
    "vesk_output_value_to_string", "vesk_parse_engine", "vesk_power_float",
    "vesk_raw_backtrace_length", "vesk_raw_backtrace_next_slot", "vesk_raw_backtrace_slot",
    "vesk_realloc_global", "vesk_record_backtrace", "vesk_register_named_value",
    "vesk_reify_bytecode", "vesk_reset_afl_instrumentation", "vesk_restore_raw_backtrace",
    "vesk_round_float", "vesk_runtime_parameters", "vesk_runtime_variant", "vesk_set_oo_id",
    "vesk_set_parser_trace", "vesk_signbit", "vesk_signbit_float", "vesk_sin_float",
    "vesk_sinh_float", "vesk_sqrt_float", "vesk_static_release_bytecode", "vesk_string_compare",
    "vesk_string_equal", "vesk_string_get", "vesk_string_get16", "vesk_string_get32",
    "vesk_string_get64", "vesk_string_greaterequal", "vesk_string_greaterthan",
    "vesk_string_lessequal", "vesk_string_lessthan", "vesk_string_notequal",
    "vesk_string_of_bytes", "vesk_string_set", "vesk_sub_float", "vesk_sys_argv",
    "vesk_sys_chdir", "vesk_sys_close", "vesk_sys_const_backend_type",
    "vesk_sys_const_big_endian", "vesk_sys_const_int_size", "vesk_sys_const_max_wosize",
    "vesk_sys_const_naked_pointers_checked", "vesk_sys_const_ostype_cygwin",
    "vesk_sys_const_ostype_unix", "vesk_sys_const_ostype_win32", "vesk_sys_const_word_size",
    "vesk_sys_executable_name", "vesk_sys_exit", "vesk_sys_file_exists", "vesk_sys_get_argv",
    "vesk_sys_get_config", "vesk_sys_getcwd", "vesk_sys_getenv", "vesk_sys_is_directory",
    "vesk_sys_isatty", "vesk_sys_mkdir", "vesk_sys_modify_argv", "vesk_sys_open",
    "vesk_sys_random_seed", "vesk_sys_read_directory", "vesk_sys_remove", "vesk_sys_rename",
    "vesk_sys_rmdir", "vesk_sys_system_command", "vesk_sys_time",
    "vesk_sys_time_include_children", "vesk_sys_unsafe_getenv", "vesk_tan_float",
    "vesk_tanh_float", "vesk_terminfo_rows", "vesk_trunc_float", "vesk_update_dummy",
    "vesk_weak_blit", "vesk_weak_check", "vesk_weak_create", "vesk_weak_get",
    "vesk_weak_get_copy", "vesk_weak_set",
};
// clang-format on

}  // namespace

std::vector<std::string> builtin_exceptions;
std::vector<std::string> builtin_primitives;

void init() {
  builtin_exceptions.assign(std::begin(exceptions), std::end(exceptions));
  builtin_primitives.assign(std::begin(primitives), std::end(primitives));
}

}  // namespace tavik::Runtimedef
