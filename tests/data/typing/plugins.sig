external ( + ) : int -> int -> int = "%addint"
external ( = ) : 'a -> 'a -> bool = "%equal"
external ( ^ ) : string -> string -> string = "tavik_string_concat"
external string_of_int : int -> string = "tavik_format_int"
module Text :
  sig
    type t = string
    val empty : string
    val join : string -> string -> string
  end
module type ANY
module type PLUGIN =
  sig
    type config
    module type HOOK
    val name : string
    val run : config -> string
    val hooks : (module HOOK) list
  end
module type COUNTING =
  sig
    type config
    module type HOOK = sig val count : int -> int end
    val name : string
    val run : config -> string
    val hooks : (module HOOK) list
  end
module type PLAIN =
  sig
    type config = Text.t
    val name : string
    val run : config -> string
    val hooks : (module ANY) list
  end
module type CONTAINER =
  sig type 'a t val empty : 'a t val add : 'a -> 'a t -> 'a t end
module type LISTS =
  sig val empty : 'a list val add : 'a -> 'a list -> 'a list end
module type OPTIONS =
  sig type 'a t = 'a option val empty : 'a t val add : 'a -> 'a t -> 'a t end
module type NESTED =
  sig
    module Inner :
      sig
        type 'a t = 'a * 'a
        val empty : 'a t
        val add : 'a -> 'a t -> 'a t
      end
  end
module type MAKER = functor () -> PLAIN
module type STORE =
  sig
    val find : Text.t -> ('a * int) option
    val keys : Text.t list
    module Default : PLAIN
  end
module type VIEW = sig module T = Text val render : Text.t -> Text.t end
module Store : STORE
module type STORE_OF = STORE
module View : VIEW
val rendered : Text.t
module Level :
  sig
    type t = private [< `High | `Low | `Mid ]
    val low : t
    val up : t -> t
    val rank : t -> int
  end
val level_rank : int
val as_row : Level.t -> [ `High | `Low | `Mid ]
module Named :
  sig type t = private < name : string; .. > val make : string -> t end
val plugin_name : string
type 'a labelled = { item : 'a; label : string; }
  constraint 'a = < name : string; .. >
val labelled : (< name : string; .. > as 'a) -> 'a labelled
type entry = { key : string; value : int; }
module Entries : sig type nonrec entry = entry list val empty : entry end
type event = ..
type event += Started of string
type event += Begun of string
class virtual [-'a] source :
  object
    val virtual items : 'a list
    method private virtual describe : 'a -> string
    method first : string option
  end
class int_source :
  int ->
  object
    val items : int list
    method private describe : int -> string
    method first : string option
  end
class tagged_source :
  ?tag:string ->
  int ->
  object
    val items : int list
    method private describe : int -> string
    method first : string option
    method tag : string
  end
class type mapper = object method map : ('a -> 'b) -> 'a list -> 'b list end
class list_mapper : object method map : ('a -> 'b) -> 'a list -> 'b list end
class quiet : object method say : string end
class counter :
  object val mutable count : int method count : int method tick : unit end
class double_counter :
  object val mutable count : int method count : int method tick : unit end
val ticks : #counter -> int
val ticked : int
val first_tag : string option
val lengths : string list
val cell :
  < copy : 'b; get : int; id : 'a. 'a -> 'a; with_value : int -> 'b > as 'b
val copied : int
val scale : ?by:int -> n:int -> unit -> int
val shift : ?by:int -> int -> int
val scaled : int
val partial : n:int -> unit -> int
val call_scaled : (n:int -> unit -> 'a) -> 'a
module Colours :
  sig
    type t = Red | Green | Blue
    type pair = { fg : t; bg : t; }
    val ( + ) : t -> t -> t
  end
val warm : Colours.t -> bool
val contrast : Colours.pair
val palette : Colours.t list
val mixed : Colours.t
val foreground : Colours.t
module type SIZE = sig val size : int end
module Double : functor (S : SIZE) -> SIZE
val doubled : int
val size_of : (module SIZE) -> int
val size_of_pair : (module SIZE) * (module SIZE) -> int
val sizes : int
module type KEYED = sig type key type value val get : key -> value end
val keyed :
  ('k -> 'v) -> (module KEYED with type key = 'k and type value = 'v)
val is_empty : (module KEYED with type key = string and type value = bool)
val size : int
