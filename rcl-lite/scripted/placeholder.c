/* placeholder until the scripted backend lands */ typedef int rcl_lite_scripted_placeholder;
