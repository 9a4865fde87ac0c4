/* placeholder until rcl-lite core lands */ typedef int rcl_lite_core_placeholder;
