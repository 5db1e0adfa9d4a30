external ( + ) : int -> int -> int = "%addint"
external ( - ) : int -> int -> int = "%subint"
external ( * ) : int -> int -> int = "%mulint"
external ( / ) : int -> int -> int = "%divint"
external ( = ) : 'a -> 'a -> bool = "%equal"
external ( <> ) : 'a -> 'a -> bool = "%notequal"
external ( < ) : 'a -> 'a -> bool = "%lessthan"
external ( > ) : 'a -> 'a -> bool = "%greaterthan"
external ( && ) : bool -> bool -> bool = "%sequand"
external ( || ) : bool -> bool -> bool = "%sequor"
external not : bool -> bool = "%boolnot"
external raise : exn -> 'a = "%raise"
external ignore : 'a -> unit = "%ignore"
external force : 'a lazy_t -> 'a = "%lazy_force"
external ( ^ ) : string -> string -> string = "tavik_string_concat"
external code : char -> int = "%identity"
external string_of_int : int -> string = "tavik_format_int"
module Array :
  sig
    external length : 'a array -> int = "%array_length"
    external get : 'a array -> int -> 'a = "%array_safe_get"
    external set : 'a array -> int -> 'a -> unit = "%array_safe_set"
    external make : int -> 'a -> 'a array = "tavik_make_vect"
  end
module String :
  sig
    external length : string -> int = "%string_length"
    external get : string -> int -> char = "%string_safe_get"
    external make : int -> char -> string = "tavik_make_string"
  end
type 'a ref = { mutable contents : 'a; }
val ref : 'a -> 'a ref
val ( ! ) : 'a ref -> 'a
val ( := ) : 'a ref -> 'a -> unit
val incr : int ref -> unit
type id = int
type 'a tagged = Tagged of string * 'a
type 'a consumer = { consume : 'a -> unit; }
type ('a, 'b) entry = 'a * 'b list
type +'a source
type cents = private int
type +'a counted = private { value : 'a; times : int; }
type 'a hidden = private { secret : 'a; }
type 'a assoc = ('k * 'v) list constraint 'a = 'k * 'v
type quantity
val next_id : id -> int
val tag : string -> 'a -> 'a tagged
val untag : 'a tagged -> 'a
val printer : string -> string consumer
val feed : 'a consumer -> 'a -> unit
val cents_value : cents -> int
val times : 'a counted -> int
val unwrap : 'a counted -> 'a
val lookup : 'k -> ('k * 'v) assoc -> 'v
type unit_of_measure =
    Piece
  | Weight of int
  | Volume of { litres : int; exact : bool; }
type measure =
  unit_of_measure =
    Piece
  | Weight of int
  | Volume of { litres : int; exact : bool; }
val describe : measure -> string
val is_piece : unit_of_measure -> bool
val litres : measure -> int
val exactly : measure -> measure
type item = {
  name : string;
  mutable stock : int;
  price : int;
  measure : measure;
}
type order = { name : string; quantity : int; }
exception Out_of_stock of string * int
exception Unknown of { key : int; why : string; }
val item_name : item -> string
val order_name : order -> string
val make_item : ?price:int -> ?measure:measure -> string -> item
val order : quantity:int -> string -> order
val more : order -> order
val check_stock : item -> int -> unit
val safe_check : item -> int -> bool
val find_or_zero : ('a -> int) -> 'a -> int
val first_failure : item array -> int -> string option
val total_stock : item array -> int
val count_down : int -> int list
val reverse_fill : int array -> int array
val corners : int array -> int
val digit_value : char -> int
val parse_number : string -> int
val is_blank : string -> bool
val classify : int * int -> string
val swap_if_less : 'a * 'a -> 'a * 'a
val zip : 'a list -> 'b list -> ('a * 'b) list
val even : int -> bool
val odd : int -> bool
val half : int -> int
val unreachable : unit -> 'a
val expensive : int list lazy_t
val first_of : int list lazy_t -> int
val later : int lazy_t
val restock : ?by:int -> ?note:string -> item -> string
val restocked : item -> string
val noted : item -> string
val maybe : item -> int option -> string
val span : from:int -> until:int -> int
val week : int
val from_zero : until:int -> int
val window : ?lo:int -> ?hi:int -> unit -> int * int
val apply_twice : f:('a -> 'a) -> 'a -> 'a
val doubled : int
val history : string list ref
val remember : string -> unit
val identity : 'a -> 'a
val nothing : 'a list
val pairs : 'a list * 'b option
val keep : char -> char
val kept : char
val grid : int array array
val empty_lazy : 'a list lazy_t
type light = Red | Amber | Green
type signal = Red | Green | Blinking of int
val stop : light -> bool
val go : signal -> bool
val to_signal : light -> signal
val blink : int -> signal
val big_order : order -> bool
val same_name : item -> order -> bool
type movement =
    In of { item : item; count : int; }
  | Out of order
  | Adjust of int * string
  | Note of string
val apply_movement :
  (string * item) assoc -> movement -> (string * item) assoc
val replay : movement list -> (string * item) assoc * int
val summary : movement list -> int * string
val sum_by : ('a -> int) -> 'a list -> int
val weight_of : ('a * item) list -> int
val ( -- ) : int -> int -> int list
val squares : int -> int
val sign : int -> int
val escape : char -> string
type tree = Leaf | Node of string * forest
and forest = tree list
type wrapped = Wrap of int [@@unboxed]
type flag = Off | On [@@immediate]
type (-'a, +'b) converter
val count_nodes : tree -> int
val count_forest : forest -> int
val ones : int list
val cycle : tree
val literals : int32 * int64 * nativeint * float * char * string * unit
val unwrap_int : wrapped -> int
val toggle : flag -> flag
val by_one : ?note:string -> item -> string
val passed : item -> string
val twice_more : int -> int
val with_pun : (int -> int) -> int
val ( let* ) : 'a option -> ('a -> 'b option) -> 'b option
val ( and* ) : 'a option -> 'b option -> ('a * 'b) option
val ( let+ ) : 'a option -> ('a -> 'b) -> 'b option
val both_stocks : int option -> int option -> int option
val ( .%() ) : item array -> int -> int
val ( .%()<- ) : item array -> int -> int -> unit
val shift : item array -> unit
val poly_opt : ?x:'a -> unit -> 'a option
val call_labelled : (x:int -> int -> 'a) -> 'a
val apply_known : (x:int -> int) -> int
val first_two : 'a list -> int
val reset_ref : int ref -> int ref
