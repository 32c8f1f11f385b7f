// Ends a use of a description (see com/Describe.h).
#undef ZEL_GET
#undef ZEL_LET
#undef ZEL_SET
#undef ZEL_METHOD
#undef ZEL_SELF
